// ASID allocation and the address-space switch. Every user address space
// gets an ASID pair (even: kernel side, odd: user side while the kernel is
// unmapped at EL0) tagged with a generation; when the bitmap runs out the
// generation moves on, the ASIDs live on CPUs are kept as reserved, and each
// CPU flushes its local TLB at its next slow-path switch.
#include <asm/efi.h>
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/bitmap.h>
#include <zorva/bitops.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>
#include <zorva/slab.h>
#include <zorva/panic.h>
#include <zorva/bug.h>
#include <zorva/spinlock.h>
#include <zorva/smp.h>
#include <zorva/memblock.h>
#include <asm/mmu_context.h>
#include <asm/cpufeature.h>
#include <asm/mitigations.h>
#include <asm/pgtable.h>
#include <asm/sysreg.h>
#include <asm/smp.h>
#include <asm/cacheflush.h>

namespace {

unsigned int asid_bits;
atomic64_t asid_generation;
unsigned long *asid_map;
DEFINE_RAW_SPINLOCK(cpu_asid_lock);
DEFINE_PER_CPU(atomic64_t, active_asids);
DEFINE_PER_CPU(u64, reserved_asids);
struct cpumask tlb_flush_pending;
unsigned long asid_cursor = 1;

inline unsigned long asid_mask() { return ~((1UL << asid_bits) - 1); }
inline unsigned long asid_first_version() { return 1UL << asid_bits; }
// User ASIDs: index i stands for the pair 2i, 2i + 1.
inline unsigned long num_user_asids() { return 1UL << (asid_bits - 1); }
inline unsigned long asid2idx(u64 asid) { return (asid & ~asid_mask()) >> 1; }
inline u64 idx2asid(unsigned long idx) { return (idx << 1) & ~asid_mask(); }

unsigned int read_asid_bits(void)
{
	u64 mmfr0 = read_sysreg(id_aa64mmfr0_el1);
	unsigned int field = (mmfr0 >> 4) & 0xf;
	switch (field) {
	case 0:
		return 8;
	case 2:
		return 16;
	default:
		printk(KERN_WARNING "CPU%d: Unknown ASID size (%d); assuming 8-bit\n",
		       (int)smp_processor_id(), field);
		return 8;
	}
}

void local_tlb_flush_all(void)
{
	dsb(nshst);
	__asm__ __volatile__("tlbi vmalle1" ::: "memory");
	dsb(nsh);
	isb();
}

// The EFI runtime services run under an identifier of their own: it is
// never handed to an address space, so no translation cached for the
// firmware's tables is ever found through a task's identifier.
void reserve_firmware_asid(void)
{
	unsigned long idx = asid2idx(EFI_RUNTIME_ASID);
	if (idx < num_user_asids())
		__set_bit(idx, asid_map);
}

void flush_context(void)
{
	bitmap_zero(asid_map, num_user_asids());
	reserve_firmware_asid();
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		u64 asid = atomic64_xchg_relaxed(&per_cpu(active_asids, cpu), 0);
		// A CPU that rolled over and has not switched since keeps the
		// ASID it had before.
		if (asid == 0)
			asid = per_cpu(reserved_asids, cpu);
		__set_bit(asid2idx(asid), asid_map);
		per_cpu(reserved_asids, cpu) = asid;
	}
	cpumask_setall(&tlb_flush_pending);
}

bool check_update_reserved_asid(u64 asid, u64 newasid)
{
	bool hit = false;
	unsigned int cpu;
	// Every copy is updated, so no early exit.
	for_each_possible_cpu(cpu) {
		if (per_cpu(reserved_asids, cpu) == asid) {
			hit = true;
			per_cpu(reserved_asids, cpu) = newasid;
		}
	}
	return hit;
}

u64 new_context(struct mm_struct *mm)
{
	u64 asid = atomic64_read(&mm->context_id);
	u64 generation = atomic64_read(&asid_generation);

	if (asid != 0) {
		u64 newasid = generation | (asid & ~asid_mask());
		// An ASID still live on some CPU at the rollover keeps its value.
		if (check_update_reserved_asid(asid, newasid))
			return newasid;
		if (!__test_and_set_bit(asid2idx(asid), asid_map))
			return newasid;
	}

	unsigned long idx = find_next_zero_bit(asid_map, num_user_asids(), asid_cursor);
	if (idx == num_user_asids()) {
		generation = atomic64_add_return_relaxed(asid_first_version(), &asid_generation);
		flush_context();
		// More ASIDs than CPUs: this always finds one.
		idx = find_next_zero_bit(asid_map, num_user_asids(), 1);
	}
	__set_bit(idx, asid_map);
	asid_cursor = idx;
	return generation | idx2asid(idx);
}

void update_boot_status_panic(void)
{
	WRITE_ONCE(secondary_boot_data.status, CPU_PANIC_KERNEL);
	dsb(ishst);
	arm64_dcache_clean_poc(&secondary_boot_data.status, sizeof(secondary_boot_data.status));
}

} // namespace

extern "C" {

// The allocator's state, for the tests: the generation, the width and the
// number of user ASIDs.
u64 arm64_asid_generation(void) { return atomic64_read(&asid_generation); }
unsigned int arm64_asid_bits(void) { return asid_bits; }
// Narrows the allocator to fewer bits (tests of the rollover): every live
// address space gets a new ASID at its next switch.
void arm64_asid_set_bits_for_test(unsigned int bits)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&cpu_asid_lock, flags);
	// A generation above every id handed out so far, whatever the width.
	u64 generation = ((u64)atomic64_read(&asid_generation) >> 16) + 1;
	asid_bits = bits;
	atomic64_set(&asid_generation, (s64)(generation << 16));
	asid_cursor = 1;
	flush_context();
	raw_spin_unlock_irqrestore(&cpu_asid_lock, flags);
}

void arm64_asid_bits_verify(void)
{
	unsigned int bits = read_asid_bits();
	if (bits >= asid_bits)
		return;
	printk(KERN_CRIT "CPU%d: smaller ASID size(%u) than boot CPU (%u)\n",
	       (int)smp_processor_id(), bits, asid_bits);
	update_boot_status_panic();
	for (;;) {
		wfe();
		wfi();
	}
}

void arm64_cpu_switch_mm(phys_addr_t pgd_phys, struct mm_struct *mm)
{
	u64 ttbr1 = read_sysreg(ttbr1_el1);
	ttbr1 &= ~(0xffffUL << 48);
	ttbr1 |= (u64)(atomic64_read(&mm->context_id) & 0xffff) << 48;
	write_sysreg(ttbr1, ttbr1_el1);
	isb();
	write_sysreg(pgd_phys, ttbr0_el1);
	isb();
	if (cpus_have_const_cap(ARM64_WORKAROUND_CAVIUM_27456)) {
		__asm__ __volatile__("ic iallu" ::: "memory");
		dsb(nsh);
		isb();
	}
}

void arm64_context_switch_asid(struct mm_struct *mm, unsigned int cpu)
{
	u64 asid = atomic64_read(&mm->context_id);
	bool fast = !((asid ^ atomic64_read(&asid_generation)) >> asid_bits) &&
	            atomic64_xchg_relaxed(&per_cpu(active_asids, cpu), asid);

	if (!fast) {
		unsigned long flags;
		raw_spin_lock_irqsave(&cpu_asid_lock, flags);
		asid = atomic64_read(&mm->context_id);
		if ((asid ^ atomic64_read(&asid_generation)) >> asid_bits) {
			asid = new_context(mm);
			atomic64_set(&mm->context_id, asid);
		}
		if (cpumask_test_and_clear_cpu(cpu, &tlb_flush_pending))
			local_tlb_flush_all();
		atomic64_set(&per_cpu(active_asids, cpu), asid);
		raw_spin_unlock_irqrestore(&cpu_asid_lock, flags);
	}

	if (cpus_have_const_cap(ARM64_WORKAROUND_BP_HARDENING)) {
		void (*fn)(void) = per_cpu(arm64_bp_hardening_data, cpu).fn;
		if (fn)
			fn();
	}

	BUG_ON(mm->pgd == swapper_pg_dir);
	arm64_set_reserved_ttbr0();
	arm64_cpu_switch_mm(__pa(mm->pgd), mm);
}

void arm64_mm_switch_context(struct mm_struct *mm, unsigned int cpu)
{
	arm64_context_switch_asid(mm, cpu);
}

int __init arm64_asid_init(void)
{
	asid_bits = read_asid_bits();
	if (num_user_asids() - 1 <= num_possible_cpus())
		printk(KERN_WARNING "ASID allocator: %lu user ASIDs for %u CPUs\n",
		       num_user_asids() - 1, num_possible_cpus());
	atomic64_set(&asid_generation, asid_first_version());
	asid_map = (unsigned long *)kzalloc(BITS_TO_LONGS(num_user_asids()) * sizeof(unsigned long),
	                                    GFP_KERNEL);
	if (!asid_map)
		panic("Failed to allocate bitmap for %lu ASIDs\n", num_user_asids());
	reserve_firmware_asid();
	printk(KERN_INFO "ASID allocator initialised with %lu entries\n", num_user_asids());
	return 0;
}
early_initcall(arm64_asid_init);

}
