// Architecture set-up at boot: the boot CPU's identity, the device tree, the
// memory and firmware tables, the resource tree, PSCI, the CPU descriptions
// and the MPIDR hash, in the order the start function relies on.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/start.h>
#include <zorva/lockdep.h>
#include <zorva/config.h>
#include <zorva/init.h>
#include <zorva/kstrtox.h>
#include <zorva/pending.h>
#include <zorva/memblock.h>
#include <zorva/mm_types.h>
#include <zorva/ioport.h>
#include <zorva/kexec.h>
#include <zorva/notifier.h>
#include <zorva/psci.h>
#include <zorva/cpumask.h>
#include <zorva/efi.h>
#include <zorva/acpi.h>
#include <asm/sysreg.h>
#include <asm/fixmap.h>
#include <asm/irqflags.h>
#include <asm/memory.h>
#include <asm/smp.h>
#include <asm/acpi.h>
#include <asm/setup.h>
#include <asm/numa.h>
#include <zorva/of_fdt.h>
#include <zorva/earlycon.h>
#include <asm/pgtable.h>
#include <zorva/delay.h>
#include <zorva/panic.h>
#include <zorva/early_ioremap.h>
#include <zorva/vt_kern.h>
#include <zorva/utsname.h>

extern "C" {

u64 cpu_hwid_map[CONFIG_NR_CPUS] = {[0 ... CONFIG_NR_CPUS - 1] = HWID_NONE};
struct mpidr_hash mpidr_hash;

// The kernel image in the resource tree, and the memory kept for a crash
// kernel (its range is set by the boot memory layout).
struct resource kernel_code_res = {
	.start = 0, .end = 0, .name = "Kernel code", .flags = IORESOURCE_SYSTEM_RAM,
	.desc = IORES_DESC_NONE, .parent = nullptr, .sibling = nullptr, .child = nullptr,
};
struct resource kernel_data_res = {
	.start = 0, .end = 0, .name = "Kernel data", .flags = IORESOURCE_SYSTEM_RAM,
	.desc = IORES_DESC_NONE, .parent = nullptr, .sibling = nullptr, .child = nullptr,
};
struct resource crashk_res = {
	.start = 0, .end = 0, .name = "Crash kernel", .flags = IORESOURCE_SYSTEM_RAM | IORESOURCE_BUSY,
	.desc = IORES_DESC_CRASH_KERNEL, .parent = nullptr, .sibling = nullptr, .child = nullptr,
};
}

namespace {

// The device tree the boot loader handed over: map it, check it and read
// the early nodes; a bad one leaves nothing to boot with.
void __init setup_machine_fdt(phys_addr_t dt_phys)
{
	int size;
	void *dt = arm64_fixmap_remap_fdt(dt_phys, &size);

	if (!dt || !of_fdt_boot_scan(dt)) {
		printk(KERN_CRIT "\nError: invalid device tree blob at physical address %pa (virtual address 0x%p)\n"
		                 "The dtb must be 8-byte aligned and must not exceed 2 MB in size\n\n"
		                 "Please check your bootloader.",
		       &dt_phys, dt);
		for (;;)
			cpu_relax();
	}
	const char *machine = of_fdt_machine_name();
	if (machine) {
		printk(KERN_INFO "Machine model: %s\n", machine);
		stack_dump_set_platform_text("%s (DT)", machine);
	}
}

// Stops using the boot identity map: TTBR0 gets the zero page and the local
// TLB forgets the old entries. (The boot task already runs on the kernel's
// own memory map, so there is no map to switch to.)
void __init set_reserved_ttbr0(void)
{
	write_sysreg(__kimg_to_phys(empty_zero_page), ttbr0_el1);
	isb();
	dsb(nshst);
	__asm__ __volatile__("tlbi vmalle1" ::: "memory");
	dsb(nsh);
	isb();
}

void __init request_standard_resources(void)
{
	kernel_code_res.start = __kimg_to_phys(_text);
	kernel_code_res.end = __kimg_to_phys(__init_begin) - 1;
	kernel_data_res.start = __kimg_to_phys(_sdata);
	kernel_data_res.end = __kimg_to_phys(_end) - 1;
	for (unsigned long i = 0; i < memblock.memory.cnt; i++)
		arm64_request_memory_resource(&iomem_resource, &memblock.memory.regions[i]);
}

bool lies_within(const struct resource *inner, const struct resource *outer)
{
	return inner->start >= outer->start && inner->end <= outer->end;
}

int kernel_offset_notifier(struct notifier_entry *, unsigned long, void *)
{
	printk(KERN_EMERG "Kernel Offset: disabled\n");
	return 0;
}

struct notifier_entry kernel_offset_notifier_block = {kernel_offset_notifier, nullptr, 0};

int __init register_kernel_offset_dumper(void)
{
	atomic_notifier_chain_register(&panic_notifier_list, &kernel_offset_notifier_block);
	return 0;
}
device_initcall(register_kernel_offset_dumper);

// "lpj=": the loops per jiffy of the delay loop, skipping the calibration.
int __init lpj_setup(char *str)
{
	lpj_preset = simple_strtoul(str, nullptr, 0);
	return 0;
}
early_param("lpj", lpj_setup);

} // namespace

extern "C" {

void arm64_record_boot_cpu_hwid(void)
{
	u64 mpidr = read_sysreg(mpidr_el1) & MPIDR_HWID_MASK;
	cpu_hwid_map[0] = mpidr;
	write_sysreg(0, tpidr_el1);
	printk(KERN_INFO "Booting Zorva on physical CPU 0x%lx\n", (unsigned long)mpidr);
}

struct resource *__init arm64_request_memory_resource(struct resource *root,
                                                      const struct memblock_area *region)
{
	auto *res = (struct resource *)memblock_virt_alloc_try_nid(sizeof(struct resource), 0, 0,
	                                                           BOOTMEM_ALLOC_ACCESSIBLE, NUMA_NO_NODE);
	if (!res)
		return nullptr;
	if (region->flags & MEMBLOCK_NOMAP) {
		res->name = "reserved";
		res->flags = IORESOURCE_MEM;
	} else {
		res->name = "System RAM";
		res->flags = IORESOURCE_SYSTEM_RAM | IORESOURCE_BUSY;
	}
	// Whole 64 KiB pages only.
	res->start = ALIGN(region->base, PAGE_SIZE);
	res->end = ALIGN_DOWN(region->base + region->size, PAGE_SIZE) - 1;
	if (request_resource(root, res))
		return res;

	if (lies_within(&kernel_code_res, res))
		request_resource(res, &kernel_code_res);
	if (lies_within(&kernel_data_res, res))
		request_resource(res, &kernel_data_res);
	if (crashk_res.end && lies_within(&crashk_res, res))
		request_resource(res, &crashk_res);
	return res;
}

void arm64_mpidr_hash_compute(const u64 *hwids, unsigned int count, struct mpidr_hash *hash)
{
	u64 mask = 0;
	unsigned int possible = 0;

	for (unsigned int i = 0; i < count; i++) {
		if (hwids[i] == HWID_NONE)
			continue;
		mask |= hwids[i] ^ hwids[0];
		possible++;
	}
	pr_debug("mask of set bits %#llx\n", mask);

	// Affinity levels 0-2 are bytes 0-2 of the id, level 3 is byte 4.
	static const unsigned int kLevelShift[4] = {0, 8, 16, 32};
	u32 fs[4], bits[4];
	for (int level = 0; level < 4; level++) {
		u32 aff = (u32)(mask >> kLevelShift[level]) & 0xff;
		fs[level] = aff ? (u32)__builtin_ctz(aff) : 0;
		bits[level] = aff ? 32 - (u32)__builtin_clz(aff) - fs[level] : 0;
	}
	hash->mask = mask;
	hash->shift_aff[0] = fs[0];
	hash->shift_aff[1] = 8 + fs[1] - bits[0];
	hash->shift_aff[2] = 16 + fs[2] - (bits[0] + bits[1]);
	hash->shift_aff[3] = 32 + fs[3] - (bits[0] + bits[1] + bits[2]);
	hash->bits = bits[0] + bits[1] + bits[2] + bits[3];
	pr_debug("MPIDR hash: aff0[%u] aff1[%u] aff2[%u] aff3[%u] mask[%#llx] bits[%u]\n",
	         hash->shift_aff[0], hash->shift_aff[1], hash->shift_aff[2], hash->shift_aff[3],
	         hash->mask, hash->bits);
	// Many more buckets than CPUs: the ids are spread thinly.
	if ((1ULL << hash->bits) > 4ULL * possible)
		pr_warn("Large number of MPIDR hash buckets detected\n");
}

void smp_build_mpidr_hash(void)
{
	arm64_mpidr_hash_compute(cpu_hwid_map, nr_cpu_ids, &mpidr_hash);
}

void __init arm64_setup_arch(char **cmdline)
{
	// 1. Identity of the boot CPU and of the kernel image.
	printk(KERN_INFO "Boot CPU: AArch64 Processor [%08x]\n", (u32)read_sysreg(midr_el1));
	utsname_set_machine("aarch64");
	init_mm.start_code = (unsigned long)_text;
	init_mm.end_code = (unsigned long)_etext;
	init_mm.end_data = (unsigned long)_edata;
	init_mm.brk_current = (unsigned long)_end;
	*cmdline = cmdline_raw;

	// 2.
	arm64_early_fixmap_init();
	arm64_early_ioremap_init();

	// 3.
	setup_machine_fdt(boot_fdt_phys);

	// 4. An "earlycon" without a device takes the one the tree's stdout
	// path names.
	parse_early_options();
	if (earlycon_requested)
		of_fdt_setup_earlycon();

	// 5. Debug, SError and FIQ exceptions may come from now on; interrupts
	// stay masked.
	write_sysreg(DAIF_I, daif);
	trace_hardirqs_off();

	// 6.
	set_reserved_ttbr0();

	// 7. Memory, firmware tables and the device tree.
	efi_init();
	arm64_boot_memory_setup();
	arm64_paging_init();
	// Boot memory is reachable through the linear map from now on.
	memblock_resize_allow();
	acpi_table_upgrade();
	arm64_acpi_boot_decide();
	if (acpi_disabled)
		of_fdt_unflatten_boot_tree();
	arm64_zones_setup();

	// 8.
	request_standard_resources();

	// 9.
	early_mappings_reset();

	// 10.
	if (acpi_disabled)
		psci_dt_init();
	else
		psci_acpi_init();

	// 11.
	arm64_read_enable_method(0);
	arm64_smp_init_cpus();
	if (!acpi_disabled)
		arm64_acpi_map_cpus_to_nodes();

	// 12.
	smp_build_mpidr_hash();

	// 13.
	vt_use_dummy_console();

	// 14.
	if (loader_regs[1] || loader_regs[2] || loader_regs[3])
		printk(KERN_ERR "WARNING: x1-x3 nonzero in violation of boot protocol:\n"
		                "\tx1: %016llx\n\tx2: %016llx\n\tx3: %016llx\n"
		                "This indicates a broken bootloader or old kernel\n",
		       loader_regs[1], loader_regs[2], loader_regs[3]);
}

}
