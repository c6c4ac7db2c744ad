// The ranges of the vmalloc space on the host: the free-range search with
// its cache, lazy freeing and the purge threshold, and the placement of
// per-CPU area sets. The TLB flush and the block purge are recorded by test
// doubles; the range records come from the host allocator.
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>
#include "support/host_support.h"
#include <zorva/cpumask.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/notifier.h>
#include <zorva/slab.h>
#include <zorva/mmzone.h>
#include "support/host_services.h"
#include "../../mm/vmalloc_internal.h"

namespace {

struct flush_record {
	unsigned long start, end;
};
std::vector<flush_record> flushes;
int notifier_calls;
// A range the purge notifier gives back when asked (then forgets).
struct vmap_area *notifier_frees;

constexpr unsigned long P = PAGE_SIZE;

} // namespace

extern "C" {
void flush_tlb_kernel_range(u64 start, u64 end) { flushes.push_back({start, end}); }
void vmap_block_purge_fragmented(void) {}
void kmemleak_scan_area(const void *, size_t, gfp_t) {}
int blocking_notifier_call_chain(struct blocking_notifier_head *, unsigned long, void *v)
{
	notifier_calls++;
	if (notifier_frees) {
		vmap_area_free(notifier_frees);
		notifier_frees = nullptr;
		*(unsigned long *)v += 1;
	}
	return 0;
}
int blocking_notifier_chain_register(struct blocking_notifier_head *, struct notifier_entry *) { return 0; }
int blocking_notifier_chain_unregister(struct blocking_notifier_head *, struct notifier_entry *) { return 0; }
void free_vm_area(struct vm_kernel_area *) {}
}

namespace {

// Every range in list order, checked against the tree: sorted, disjoint,
// and the same set.
std::vector<std::pair<unsigned long, unsigned long>> ranges()
{
	std::vector<std::pair<unsigned long, unsigned long>> out;
	struct vmap_area *va;
	list_for_each_entry(va, &vmap_area_list, list) out.push_back({va->va_start, va->va_end});
	size_t in_tree = 0;
	for (struct rb_tree_node *n = rb_first(&vmap_area_root); n; n = rb_next(n), in_tree++) {
		auto *t = rb_entry(n, struct vmap_area, rb_node);
		EXPECT_EQ(t->va_start, out[in_tree].first);
	}
	EXPECT_EQ(in_tree, out.size());
	for (size_t i = 1; i < out.size(); i++)
		EXPECT_LE(out[i - 1].second, out[i].first) << "ranges overlap";
	return out;
}

class VmapArea : public ::testing::Test {
protected:
	void SetUp() override
	{
		flushes.clear();
		notifier_calls = 0;
		notifier_frees = nullptr;
		host_log().clear();
		vmap_pcpu_hole = VMALLOC_END;
	}
	void TearDown() override
	{
		for (struct vmap_area *va : live)
			vmap_area_free(va);
		live.clear();
		vmap_purge_all();
		host_rcu_flush();
		EXPECT_TRUE(list_empty(&vmap_area_list));
		EXPECT_EQ(atomic_long_read(&vmap_lazy_pages), 0);
		cpumask_setall_for_test();
	}
	struct vmap_area *alloc(unsigned long size, unsigned long align, unsigned long start, unsigned long end,
	                        gfp_t gfp = GFP_KERNEL)
	{
		struct vmap_area *va = alloc_vmap_area(size, align, start, end, -1, gfp);
		if (!IS_ERR(va))
			live.push_back(va);
		return va;
	}
	void release(struct vmap_area *va, bool lazily)
	{
		live.erase(std::find(live.begin(), live.end(), va));
		if (lazily)
			vmap_area_free_lazy(va);
		else
			vmap_area_free(va);
	}
	static void online_cpus(unsigned int n)
	{
		cpumask_clear(&__cpu_online_mask);
		for (unsigned int cpu = 0; cpu < n; cpu++)
			cpumask_set_cpu(cpu, &__cpu_online_mask);
	}
	static void cpumask_setall_for_test() { online_cpus(8); }
	std::vector<struct vmap_area *> live;
};

constexpr unsigned long W = VMALLOC_START;  // a window at the bottom of the range

TEST_F(VmapArea, PlacesRangesLowestFirstAligned)
{
	struct vmap_area *a = alloc(3 * P, P, W, W + 64 * P);
	struct vmap_area *b = alloc(P, 8 * P, W, W + 64 * P);
	struct vmap_area *c = alloc(2 * P, P, W, W + 64 * P);
	ASSERT_FALSE(IS_ERR(a) || IS_ERR(b) || IS_ERR(c));
	EXPECT_EQ(a->va_start, W);
	EXPECT_EQ(a->va_end, W + 3 * P);
	EXPECT_EQ(b->va_start, W + 8 * P);  // aligned past a
	// A less aligned request cannot trust the cache (built for 8-page
	// alignment): it searches from the start and takes the gap.
	EXPECT_EQ(c->va_start, W + 3 * P);
	ranges();

	// A hole left below the cache node is found again, first fit.
	release(a, false);
	struct vmap_area *d = alloc(2 * P, P, W, W + 64 * P);
	ASSERT_FALSE(IS_ERR(d));
	EXPECT_EQ(d->va_start, W);
	// A request that fits none of the holes goes above everything.
	struct vmap_area *e = alloc(7 * P, P, W, W + 64 * P);
	ASSERT_FALSE(IS_ERR(e));
	EXPECT_EQ(e->va_start, W + 9 * P);
	ranges();
}

TEST_F(VmapArea, FullWindowFailsWithTheMessageAfterPurgeAndNotifiers)
{
	ASSERT_FALSE(IS_ERR(alloc(4 * P, P, W, W + 4 * P)));
	struct vmap_area *va = alloc(P, P, W, W + 4 * P);
	ASSERT_TRUE(IS_ERR(va));
	EXPECT_EQ(PTR_ERR(va), -EBUSY);
	EXPECT_EQ(notifier_calls, 1);
	EXPECT_NE(host_log().find("vmap allocation for size 65536 failed: use vmalloc=<size> to increase size"),
	          std::string::npos);

	// Without direct reclaim the notifiers are not asked; with no-warn the
	// message is left out.
	host_log().clear();
	va = alloc(P, P, W, W + 4 * P, GFP_ATOMIC | __GFP_NOWARN);
	EXPECT_EQ(PTR_ERR(va), -EBUSY);
	EXPECT_EQ(notifier_calls, 1);
	EXPECT_EQ(host_log().find("vmap allocation"), std::string::npos);
}

TEST_F(VmapArea, LazilyFreedRangesArePurgedWhenTheSpaceIsNeeded)
{
	struct vmap_area *a = alloc(2 * P, P, W, W + 4 * P);
	struct vmap_area *b = alloc(2 * P, P, W, W + 4 * P);
	ASSERT_FALSE(IS_ERR(a) || IS_ERR(b));
	release(a, true);
	EXPECT_TRUE(flushes.empty());  // still in the tree, not flushed

	struct vmap_area *c = alloc(2 * P, P, W, W + 4 * P);
	ASSERT_FALSE(IS_ERR(c));
	EXPECT_EQ(c->va_start, W);
	ASSERT_EQ(flushes.size(), 1u);
	EXPECT_EQ(flushes[0].start, W);
	EXPECT_EQ(flushes[0].end, W + 2 * P);
}

// The purge notifiers may give space back; the search then starts over.
TEST_F(VmapArea, NotifierThatFreesSpaceGetsAnotherSearch)
{
	struct vmap_area *held = alloc(P, P, W, W + P);
	ASSERT_FALSE(IS_ERR(held));
	live.clear();
	notifier_frees = held;
	struct vmap_area *va = alloc(P, P, W, W + P);
	ASSERT_FALSE(IS_ERR(va));
	EXPECT_EQ(va->va_start, W);
	EXPECT_EQ(notifier_calls, 1);
}

TEST_F(VmapArea, PurgeThresholdFollowsTheOnlineCpuCount)
{
	online_cpus(4);
	EXPECT_EQ(vmap_lazy_max_pages(), 1536u);
	online_cpus(1);
	EXPECT_EQ(vmap_lazy_max_pages(), 512u);
	online_cpus(4);

	// 1536 pages freed lazily stay; one page more purges all of them with
	// one flush over the covering range.
	unsigned long base = W;
	std::vector<struct vmap_area *> areas;
	for (int i = 0; i < 12; i++) {
		struct vmap_area *va = alloc(128 * P, P, base, VMALLOC_END);
		ASSERT_FALSE(IS_ERR(va));
		areas.push_back(va);
	}
	struct vmap_area *one = alloc(P, P, base, VMALLOC_END);
	ASSERT_FALSE(IS_ERR(one));
	for (struct vmap_area *va : areas)
		release(va, true);
	EXPECT_EQ(atomic_long_read(&vmap_lazy_pages), 1536);
	EXPECT_TRUE(flushes.empty());
	release(one, true);
	EXPECT_EQ(atomic_long_read(&vmap_lazy_pages), 0);
	ASSERT_EQ(flushes.size(), 1u);
	EXPECT_EQ(flushes[0].start, W);
	EXPECT_EQ(flushes[0].end, W + 1536 * P + P);
	EXPECT_TRUE(ranges().empty());

	// vmap_force_purge_next makes the next lazy free purge at once, and
	// only the next one.
	struct vmap_area *va = alloc(P, P, base, VMALLOC_END);
	struct vmap_area *vb = alloc(P, P, base, VMALLOC_END);
	vmap_force_purge_next();
	release(va, true);
	EXPECT_EQ(flushes.size(), 2u);
	release(vb, true);
	EXPECT_EQ(flushes.size(), 2u);
	EXPECT_EQ(atomic_long_read(&vmap_lazy_pages), 1);
}

// A request whose end lies below the cache node still finds the holes
// under it.
TEST_F(VmapArea, NarrowerRequestIsNotMisledByTheCache)
{
	struct vmap_area *low = alloc(P, P, W, W + 256 * P);
	struct vmap_area *high = alloc(P, P, W + 128 * P, W + 256 * P);
	ASSERT_FALSE(IS_ERR(low) || IS_ERR(high));
	release(low, false);
	// The cache now sits at `high` (or below); [W, W + 4P) is free.
	struct vmap_area *va = alloc(2 * P, P, W + 0, W + 4 * P);
	ASSERT_FALSE(IS_ERR(va));
	EXPECT_EQ(va->va_start, W);
}

// Random requests against a model of the window: a request succeeds
// exactly when an aligned hole of its size exists, and ranges never
// overlap.
TEST_F(VmapArea, RandomRequestsMatchAModelOfTheWindow)
{
	constexpr unsigned long kPages = 512;
	std::mt19937 rng(12);
	std::map<unsigned long, struct vmap_area *> model;  // start -> range
	for (int step = 0; step < 4000; step++) {
		if (model.empty() || rng() % 3) {
			unsigned long size = (1 + rng() % 24) * P;
			unsigned long align = P << (rng() % 4);
			unsigned long lo = W + (rng() % 8) * 16 * P;
			unsigned long hi = W + kPages * P - (rng() % 4) * 32 * P;
			bool fits = false;
			unsigned long addr = ALIGN(lo, align);
			for (auto it = model.begin();; ++it) {
				unsigned long next = it == model.end() ? ~0UL : it->second->va_start;
				if (it != model.end() && it->second->va_end <= addr)
					continue;
				if (addr + size <= next && addr + size <= hi) {
					fits = true;
					break;
				}
				if (it == model.end())
					break;
				addr = ALIGN(it->second->va_end, align);
			}
			struct vmap_area *va = alloc(size, align, lo, hi, GFP_ATOMIC | __GFP_NOWARN);
			ASSERT_EQ(!IS_ERR(va), fits) << "step " << step;
			if (!IS_ERR(va)) {
				EXPECT_EQ(va->va_start % align, 0u);
				EXPECT_GE(va->va_start, lo);
				EXPECT_LE(va->va_end, hi);
				model[va->va_start] = va;
			}
		} else {
			auto it = model.begin();
			std::advance(it, rng() % model.size());
			release(it->second, false);
			model.erase(it);
		}
		if (step % 256 == 0)
			ranges();
	}
	ranges();
}

// Per-CPU sets: the areas keep their relative offsets and sit as high as
// they fit, below whatever already occupies the top of the range.
TEST_F(VmapArea, PcpuSetsKeepOffsetsAndSitHighestFirst)
{
	const unsigned long align = 16 * P;
	const unsigned long offsets[] = {0, 64 * P, 32 * P};
	const unsigned long sizes[] = {16 * P, 16 * P, 16 * P};
	struct vm_kernel_area **set = vm_area_reserve_pcpu_set(offsets, sizes, 3, align);
	ASSERT_NE(set, nullptr);
	unsigned long top = VMALLOC_END & ~(align - 1);
	unsigned long base = (unsigned long)set[0]->addr;
	EXPECT_EQ(base + 80 * P, top);
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ((unsigned long)set[i]->addr, base + offsets[i]);
		EXPECT_EQ(set[i]->size, sizes[i]);
		EXPECT_EQ(set[i]->flags, VMAREA_ALLOC);
	}
	EXPECT_EQ(vmap_pcpu_hole, base + 64 * P);

	// The next set takes the highest base at which each of its areas fits
	// in a gap: 16 pages lower, interleaved with the first set.
	struct vm_kernel_area **second = vm_area_reserve_pcpu_set(offsets, sizes, 3, align);
	ASSERT_NE(second, nullptr);
	unsigned long base2 = (unsigned long)second[0]->addr;
	EXPECT_EQ(base2, base - 16 * P);

	// A range in the way of one area pushes the whole set below it.
	struct vmap_area *block = alloc(P, P, base2 - 40 * P, base2 - 39 * P);
	ASSERT_FALSE(IS_ERR(block));
	struct vm_kernel_area **third = vm_area_reserve_pcpu_set(offsets, sizes, 3, align);
	ASSERT_NE(third, nullptr);
	unsigned long base3 = (unsigned long)third[0]->addr;
	EXPECT_EQ(base3, ALIGN_DOWN(base2 - 40 * P, align) - 48 * P);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ((unsigned long)second[i]->addr, base2 + offsets[i]);
	ranges();

	// Nothing left to purge: the areas stay until released.
	for (struct vm_kernel_area **s : {set, second, third}) {
		for (int i = 0; i < 3; i++) {
			struct vmap_area *va = vmap_area_find((unsigned long)s[i]->addr);
			ASSERT_NE(va, nullptr);
			EXPECT_EQ(va->vm, s[i]);
			vmap_area_free(va);
			kfree(s[i]);
		}
		kfree(s);
	}
}

// The vmallocinfo lines: ranges without an area by their state, areas
// with their size, pages, kind and pages per node.
TEST_F(VmapArea, VmallocinfoDescribesEveryRange)
{
	node_set_state(0, N_MEMORY);
	node_set_state(1, N_MEMORY);
	static struct page pages[3];
	pages[0].flags = 0;
	pages[1].flags = 1UL << NODES_PGSHIFT;
	pages[2].flags = 0;
	static struct page *array[3] = {&pages[0], &pages[1], &pages[2]};

	struct vmap_area *a = alloc(4 * P, P, W, VMALLOC_END);
	struct vm_kernel_area area = {};
	vmap_area_attach(a, &area, VMAREA_ALLOC | VMAREA_USERMAP, nullptr);
	area.pages = array;
	area.nr_pages = 3;
	struct vmap_area *lazy = alloc(P, P, W, VMALLOC_END);
	lazy->flags = VMAP_LAZY_FREE;
	struct vmap_area *ram = alloc(2 * P, P, W, VMALLOC_END);
	struct vmap_area *young = alloc(2 * P, P, W, VMALLOC_END);
	struct vm_kernel_area unfinished = {};
	vmap_area_attach(young, &unfinished, VMAREA_ALLOC | VMAREA_UNINITIALIZED, nullptr);
	unfinished.pages = array;
	unfinished.nr_pages = 1;

	struct seq_file seq = {"", 1 << 16};
	long long pos = 0;
	for (void *v = vmallocinfo_seq_ops.start(&seq, &pos); v; v = vmallocinfo_seq_ops.next(&seq, v, &pos))
		vmallocinfo_seq_ops.show(&seq, v);
	vmallocinfo_seq_ops.stop(&seq, nullptr);

	EXPECT_NE(seq.out.find("  262144 pages=3 vmalloc user N0=2 N1=1\n"), std::string::npos) << seq.out;
	EXPECT_NE(seq.out.find("   65536 unpurged vm_area\n"), std::string::npos);
	EXPECT_NE(seq.out.find("  131072 vm_map_ram\n"), std::string::npos);
	EXPECT_NE(seq.out.find("  131072 pages=1 vmalloc\n"), std::string::npos);  // no node counts yet
	// In address order.
	EXPECT_LT(seq.out.find("262144"), seq.out.find("unpurged"));
	lazy->flags = 0;
	for (struct vmap_area *va : {a, young})
		va->flags = 0, va->vm = nullptr;
}

TEST_F(VmapArea, PcpuSetLargerThanTheRangeIsRefused)
{
	const unsigned long offsets[] = {0};
	const unsigned long sizes[] = {ALIGN(VMALLOC_END - VMALLOC_START, P) + P};
	EXPECT_EQ(vm_area_reserve_pcpu_set(offsets, sizes, 1, P), nullptr);
}

} // namespace
