// Architecture set-up at boot.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/start.h>
#include <zorva/config.h>
#include <zorva/pending.h>
#include <asm/sysreg.h>
#include <asm/fixmap.h>
#include <asm/irqflags.h>
#include <zorva/of_fdt.h>
#include <zorva/earlycon.h>

extern "C" {
extern u64 loader_regs[4];
extern u64 boot_fdt_phys;
void stack_dump_set_platform_text(const char *fmt, ...);

// Logical CPU number to hardware id (MPIDR affinity).
u64 cpu_logical_map[CONFIG_NR_CPUS] = {[0 ... CONFIG_NR_CPUS - 1] = ~0ULL};

void arm64_record_boot_cpu_hwid(void)
{
	u64 mpidr = read_sysreg(mpidr_el1) & MPIDR_HWID_MASK;
	cpu_logical_map[0] = mpidr;
	write_sysreg(0, tpidr_el1);
	printk(KERN_INFO "Booting Zorva on physical CPU 0x%lx\n", (unsigned long)mpidr);
}

void arm64_setup_arch(char **cmdline)
{
	printk(KERN_INFO "Boot CPU: AArch64 Processor [%08x]\n", (u32)read_sysreg(midr_el1));
	*cmdline = cmdline_raw;
	arm64_early_fixmap_init();
	int size;
	void *dt = arm64_fixmap_remap_fdt(boot_fdt_phys, &size);
	if (!dt || !of_fdt_boot_scan(dt)) {
		printk(KERN_CRIT "\nError: invalid device tree blob at physical address %pa (virtual address 0x%p)\n"
		                 "The dtb must be 8-byte aligned and must not exceed 2 MB in size\n\n"
		                 "Please check your bootloader.", &boot_fdt_phys, dt);
		for (;;)
			cpu_relax();
	}
	const char *machine = of_fdt_machine_name();
	if (machine) {
		printk(KERN_INFO "Machine model: %s\n", machine);
		stack_dump_set_platform_text("%s (DT)", machine);
	}
	parse_early_options();
	// "earlycon" without a device: the tree's stdout path names it.
	if (earlycon_requested)
		of_fdt_setup_earlycon();
	TALVEK_PENDING();
	if (loader_regs[1] || loader_regs[2] || loader_regs[3])
		printk(KERN_ERR "WARNING: x1-x3 nonzero in violation of boot protocol:\n"
		                "\tx1: %016llx\n\tx2: %016llx\n\tx3: %016llx\n"
		                "This indicates a broken bootloader or old kernel\n",
		       loader_regs[1], loader_regs[2], loader_regs[3]);
}
}
