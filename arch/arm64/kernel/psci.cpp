// The PSCI enable method: CPUs started with CPU_ON at the secondary entry,
// taken down with CPU_OFF, and confirmed off with AFFINITY_INFO.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/delay.h>
#include <zorva/psci.h>
#include <asm/cpu_ops.h>
#include <asm/memory.h>
#include <asm/setup.h>
#include <asm/smp.h>

namespace {

constexpr u32 kPowerStatePowerDown = 0x10000;
constexpr int kAffinityOff = 1;
constexpr int kKillTries = 10;

int psci_method_init(unsigned int) { return 0; }

int psci_method_prepare(unsigned int cpu)
{
	if (!psci_ops.cpu_on) {
		printk(KERN_ERR "psci: no cpu_on method, not booting CPU%d\n", cpu);
		return -ENODEV;
	}
	return 0;
}

int psci_method_boot(unsigned int cpu)
{
	int err = psci_ops.cpu_on(cpu_hwid_map[cpu], __pa_symbol(arm64_secondary_entry));
	if (err)
		printk(KERN_ERR "psci: failed to boot CPU%d (%d)\n", cpu, err);
	return err;
}

int psci_method_disable(unsigned int cpu)
{
	if (!psci_ops.cpu_off)
		return -EOPNOTSUPP;
	// The trusted OS lives on it: it cannot go.
	if (psci_tos_resident_on((int)cpu))
		return -EPERM;
	return 0;
}

void psci_method_die(unsigned int cpu)
{
	int ret = psci_ops.cpu_off(kPowerStatePowerDown);
	printk(KERN_CRIT "psci: unable to power off CPU%u (%d)\n", cpu, ret);
}

int psci_method_kill(unsigned int cpu)
{
	if (!psci_ops.affinity_info)
		return 0;
	int err = 0;
	for (int i = 0; i < kKillTries; i++) {
		err = psci_ops.affinity_info(cpu_hwid_map[cpu], 0);
		if (err == kAffinityOff) {
			printk(KERN_INFO "psci: CPU%d killed.\n", cpu);
			return 0;
		}
		msleep(10);
		printk(KERN_INFO "psci: Retrying again to check for CPU kill\n");
	}
	printk(KERN_WARNING "psci: CPU%d may not have shut down cleanly (AFFINITY_INFO reports %d)\n",
	       cpu, err);
	return -ETIMEDOUT;
}

} // namespace

extern "C" const struct arm64_enable_method_ops arm64_psci_enable_method = {
	.name = "psci",
	.method_init = psci_method_init,
	.method_prepare = psci_method_prepare,
	.method_boot = psci_method_boot,
	.method_postboot = nullptr,
	.method_disable = psci_method_disable,
	.method_die = psci_method_die,
	.method_kill = psci_method_kill,
	.method_idle_init = psci_cpu_init_idle,
	.method_suspend = psci_cpu_suspend_enter,
};
