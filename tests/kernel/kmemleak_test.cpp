// The leak detector in the running kernel (booted with "kmemleak=on"): a
// block nothing points to is reported, blocks held by kernel data are not,
// and a vmalloc area counts its area record as one of its two references.
#include "ktest.h"
#include <zorva/gfp.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/vmalloc.h>
#include <zorva/kmemleak.h>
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
