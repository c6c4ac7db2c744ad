// The spin-table enable method: a secondary CPU spins in firmware reading
// its release address; the kernel writes the physical address of its
// holding pen there, and the CPU waits in the pen until the kernel writes
// the CPU's hardware id into the pen's release word.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/of.h>
#include <asm/cpu_ops.h>
#include <asm/cacheflush.h>
#include <asm/io.h>
#include <asm/memory.h>
#include <asm/smp.h>
#include <asm/sysreg.h>

namespace {

u64 cpu_release_addr[CONFIG_NR_CPUS];

int spin_table_init(unsigned int cpu)
{
	struct dt_node *dn = of_get_cpu_node((int)cpu, nullptr);
	if (!dn)
		return -ENODEV;
	int ret = of_property_read_u64(dn, "cpu-release-addr", &cpu_release_addr[cpu]);
	if (ret)
		printk(KERN_ERR "CPU %d: missing or invalid cpu-release-addr property\n", cpu);
	of_node_put(dn);
	return ret;
}

int spin_table_prepare(unsigned int cpu)
{
	if (!cpu_release_addr[cpu])
		return -ENODEV;
	auto *release = (u64 *)ioremap_cache(cpu_release_addr[cpu], sizeof(u64));
	if (!release)
		return -ENOMEM;
	// The firmware reads it with its caches off.
	WRITE_ONCE(*release, (u64)__pa_symbol(arm64_secondary_pen));
	arm64_dcache_clean_poc(release, sizeof(u64));
	sev();
	__iounmap(release);
	return 0;
}

int spin_table_boot(unsigned int cpu)
{
	// The pen is read with the MMU off.
	WRITE_ONCE(secondary_pen_release, cpu_hwid_map[cpu]);
	arm64_dcache_clean_poc(&secondary_pen_release, sizeof(secondary_pen_release));
	sev();
	return 0;
}

} // namespace

extern "C" const struct arm64_enable_method_ops arm64_spin_table_enable_method = {
	.name = "spin-table",
	.method_init = spin_table_init,
	.method_prepare = spin_table_prepare,
	.method_boot = spin_table_boot,
	.method_postboot = nullptr,
	.method_disable = nullptr,
	.method_die = nullptr,
	.method_kill = nullptr,
	.method_idle_init = nullptr,
	.method_suspend = nullptr,
};
