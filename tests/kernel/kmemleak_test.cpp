// The leak detector in the running kernel (booted with "kmemleak=on"): a
// block nothing points to is reported, blocks held by kernel data are not,
// and a vmalloc area counts its area record as one of its two references.
#include "ktest.h"
#include <zorva/gfp.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/vmalloc.h>
#include <zorva/kmemleak.h>
#include <zorva/irqflags.h>
#include <zorva/percpu.h>
#include <asm/frame.h>
#include <asm/stacktrace.h>
#include "../../mm/kmemleak_internal.h"

namespace {

// Addresses kept only in a form no scan takes for a pointer.
constexpr unsigned long kMask = 0x5555555555555555UL;
unsigned long hidden_slab, hidden_vmalloc;
void *held_slab;
void *held_vmalloc;

void *held_spacer;

noinline void allocate_blocks()
{
	// The end of the kernel image's own range record points exactly at the
	// first area after the image; a held area takes that place, should it
	// be free, so that the leaked one lies elsewhere.
	held_spacer = vmalloc(PAGE_SIZE);
	void *leak = kmalloc(512, GFP_KERNEL);
	memset(leak, 0x42, 512);
	hidden_slab = (unsigned long)leak ^ kMask;
	hidden_vmalloc = (unsigned long)vmalloc(PAGE_SIZE) ^ kMask;
	held_slab = kmalloc(512, GFP_KERNEL);
	held_vmalloc = vmalloc(PAGE_SIZE);
}

// Wipes the stack below the caller, where the allocations left copies of
// their addresses.
noinline void scrub_stack()
{
	volatile char pad[16384];
	for (size_t i = 0; i < sizeof(pad); i++)
		pad[i] = 0;
}

// An interrupt taken while an allocation held an address in a register
// saves it on this CPU's interrupt stack, a scanned block: with interrupts
// off (so that stack is idle) it is wiped, and so are the scratch registers
// that still hold copies when interrupts come back on.
noinline void scrub_irq_stack_and_registers()
{
	unsigned long flags;
	local_irq_save(flags);
	memset(this_cpu_read(irq_stack_ptr), 0, IRQ_STACK_SIZE);
	asm volatile("mov x0, xzr\n mov x1, xzr\n mov x2, xzr\n mov x3, xzr\n"
	             "mov x4, xzr\n mov x5, xzr\n mov x6, xzr\n mov x7, xzr\n"
	             "mov x8, xzr\n mov x9, xzr\n mov x10, xzr\n mov x11, xzr\n"
	             "mov x12, xzr\n mov x13, xzr\n mov x14, xzr\n mov x15, xzr\n"
	             "mov x16, xzr\n mov x17, xzr\n"
	             ::: "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10",
	                 "x11", "x12", "x13", "x14", "x15", "x16", "x17", "memory");
	local_irq_restore(flags);
}

bool reported(unsigned long addr)
{
	struct kmemleak_object *object = kmemleak_object_get(addr, false);
	if (!object)
		return false;
	bool r = (object->flags & OBJECT_REPORTED) && kmemleak_object_unreferenced(object);
	kmemleak_object_put(object);
	return r;
}

} // namespace

// The decoded addresses are only computed after the scans: held in a local
// across them, they could sit in this frame, which the scan reads as well.
noinline bool tracked(unsigned long hidden) { return kmemleak_object_get(hidden ^ kMask, false) != nullptr; }
noinline bool reported_hidden(unsigned long hidden) { return reported(hidden ^ kMask); }

static void reports_only_unreachable_blocks(struct ktest *t)
{
	KT_EXPECT_EQ(t, kmemleak_enabled, 1);
	allocate_blocks();
	KT_EXPECT(t, tracked(hidden_slab));
	scrub_stack();
	scrub_irq_stack_and_registers();

	kmemleak_min_age = 0;
	mutex_lock(&kmemleak_scan_mutex);
	kmemleak_full_scan();
	kmemleak_full_scan();
	mutex_unlock(&kmemleak_scan_mutex);

	KT_EXPECT(t, reported_hidden(hidden_slab));
	KT_EXPECT(t, reported_hidden(hidden_vmalloc));
	KT_EXPECT(t, !reported((unsigned long)held_slab));
	KT_EXPECT(t, !reported((unsigned long)held_vmalloc));
	KT_EXPECT(t, kmemleak_found_leaks);

	// Freed blocks leave the detector.
	kfree((void *)(hidden_slab ^ kMask));
	vfree((void *)(hidden_vmalloc ^ kMask));
	KT_EXPECT(t, !tracked(hidden_slab));
	KT_EXPECT(t, !tracked(hidden_vmalloc));
	kfree(held_slab);
	vfree(held_vmalloc);
	vfree(held_spacer);
}

KTEST_SUITE(kmemleak, "kmemleak",
	KTEST_CASE(reports_only_unreachable_blocks));
