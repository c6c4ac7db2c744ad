// Writing instructions into live kernel and module text. The text itself may
// be mapped read-only, so each write goes through a temporary writable alias
// of its page at the text-poke fixmap slot; the caches are then made
// coherent for instruction fetch, and other CPUs are either told to
// resynchronise (single hot-patch-safe instructions) or held in stop-machine
// while the change is made.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/init.h>
#include <zorva/mm.h>
#include <zorva/vmalloc.h>
#include <zorva/uaccess.h>
#include <zorva/smp.h>
#include <zorva/spinlock.h>
#include <zorva/stop_machine.h>
#include <zorva/cpumask.h>
#include <asm/insn.h>
#include <asm/fixmap.h>
#include <asm/memory.h>
#include <asm/uaccess.h>
#include <asm/cacheflush.h>
#include <asm/sysreg.h>


namespace {

// Serialises every write through the single text-poke slot.
DEFINE_RAW_SPINLOCK(patch_lock);

bool in_kernel_image(unsigned long addr)
{
	return addr >= (unsigned long)_text && addr < (unsigned long)_end;
}

// Maps the page holding `addr` at the fixmap slot as ordinary writable,
// non-executable kernel data and returns the alias of `addr` in it.
// TALVEK_PENDING: the alias must also be non-global once the kernel is
// unmapped at EL0 (that option does not exist yet).
void *patch_map(void *addr, unsigned slot)
{
	unsigned long uaddr = (unsigned long)addr;
	phys_addr_t phys;

	if (in_kernel_image(uaddr)) {
		phys = __kimg_to_phys(uaddr);
	} else {
		// Module text lives in vmalloc space.
		struct page *page = vmalloc_to_page(addr);
		BUG_ON(!page);
		phys = page_to_phys(page) + (uaddr & ~PAGE_MASK);
	}
	return (void *)arm64_fixmap_set_offset(slot, phys, FIXMAP_PAGE_NORMAL);
}

void patch_unmap(unsigned slot)
{
	arm64_fixmap_set_entry(slot, 0, 0);
}

struct patch_request {
	void **addrs;
	u32 *insns;
	int count;
	int cpus_arrived;	// atomic
};

// Runs on every online CPU under stop-machine. The first to arrive writes
// every instruction and then counts once more; the others wait for that
// last count and resynchronise their instruction stream before they go
// back to the code that was changed.
int patch_text_on_each_cpu(void *arg)
{
	struct patch_request *req = (struct patch_request *)arg;
	int ret = 0;

	if (__atomic_add_fetch(&req->cpus_arrived, 1, __ATOMIC_SEQ_CST) == 1) {
		for (int i = 0; ret == 0 && i < req->count; i++)
			ret = arm64_insn_patch_text_nosync(req->addrs[i], req->insns[i]);
		// Released even after a failure, or the others spin for ever.
		__atomic_add_fetch(&req->cpus_arrived, 1, __ATOMIC_SEQ_CST);
	} else {
		while (__atomic_load_n(&req->cpus_arrived, __ATOMIC_SEQ_CST) <=
		       (int)num_online_cpus())
			cpu_relax();
		isb();
	}
	return ret;
}

} // namespace

extern "C" {

int arm64_insn_read(void *addr, u32 *insnp)
{
	__le32 val;
	int ret = (int)probe_kernel_read(&val, addr, AARCH64_INSN_SIZE);
	if (!ret)
		*insnp = (u32)val;	// A64 instructions are little-endian, like this kernel
	return ret;
}

int arm64_insn_write(void *addr, u32 insn)
{
	__le32 val = insn;
	unsigned long flags;

	raw_spin_lock_irqsave(&patch_lock, flags);
	void *waddr = patch_map(addr, FIX_TEXT_POKE0);
	int ret = (int)probe_kernel_write(waddr, &val, AARCH64_INSN_SIZE);
	patch_unmap(FIX_TEXT_POKE0);
	raw_spin_unlock_irqrestore(&patch_lock, flags);
	return ret;
}

// Writes one instruction and makes it visible to this CPU's instruction
// fetch (other CPUs need their own resynchronisation).
int arm64_insn_patch_text_nosync(void *addr, u32 insn)
{
	unsigned long start = (unsigned long)addr;

	if (start & 3)
		return -EINVAL;
	int ret = arm64_insn_write(addr, insn);
	if (ret == 0)
		flush_icache_range(start, start + AARCH64_INSN_SIZE);
	return ret;
}

int arm64_insn_patch_text(void *addrs[], u32 insns[], int cnt)
{
	if (cnt <= 0)
		return -EINVAL;

	// One instruction that every CPU may see half-way replaced without harm
	// is written in place; the others only need to refetch.
	if (cnt == 1) {
		u32 old;
		if (arm64_insn_read(addrs[0], &old) == 0 && arm64_insn_hotpatch_safe(old, insns[0])) {
			int ret = arm64_insn_patch_text_nosync(addrs[0], insns[0]);
			kick_all_cpus_sync();
			return ret;
		}
	}

	struct patch_request req = {addrs, insns, cnt, 0};
	return stop_machine(patch_text_on_each_cpu, &req, cpu_online_mask);
}

} // extern "C"
