// The area tree of an address space on the host: random insertions and
// removals checked against a plain ordered model (list and tree order, gap
// values, highest end, find_vma), and the two free-range searches checked
// against an exhaustive search of the model's holes, with stack guard gaps
// and alignment.
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>
#include "support/host_support.h"
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/mm_area.h>

extern "C" {
unsigned long stack_guard_gap = 256UL << PAGE_SHIFT;
}

namespace {

constexpr unsigned long P = PAGE_SIZE;

unsigned long umax(unsigned long a, unsigned long b) { return a > b ? a : b; }
unsigned long umin(unsigned long a, unsigned long b) { return a < b ? a : b; }

struct Space {
	struct mm_struct mm = {};
	// start -> area
	std::map<unsigned long, struct vm_area_struct *> model;

	~Space()
	{
		for (auto &kv : model)
			delete kv.second;
	}

	bool insert(unsigned long start, unsigned long end, unsigned long flags = VM_READ)
	{
		struct vm_area_struct *prev;
		struct rb_tree_node **link, *parent;
		if (vma_find_links(&mm, start, end, &prev, &link, &parent))
			return false;
		auto *a = new vm_area_struct{};
		a->vm_start = start;
		a->vm_end = end;
		a->vm_flags = flags;
		a->vm_owner = &mm;
		vma_list_tree_link(&mm, a, prev, link, parent);
		model[start] = a;
		return true;
	}

	void remove(unsigned long start)
	{
		auto *a = model.at(start);
		vma_list_tree_unlink(&mm, a);
		model.erase(start);
		delete a;
	}

	unsigned long lowered(const struct vm_area_struct *a) const
	{
		if (!(a->vm_flags & VM_GROWSDOWN))
			return a->vm_start;
		return a->vm_start > stack_guard_gap ? a->vm_start - stack_guard_gap : 0;
	}

	// The holes of the model: [previous end, lowered start), and the top.
	std::vector<std::pair<unsigned long, unsigned long>> holes() const
	{
		std::vector<std::pair<unsigned long, unsigned long>> out;
		unsigned long prev_end = 0;
		for (auto &kv : model) {
			unsigned long s = lowered(kv.second);
			if (s > prev_end)
				out.push_back({prev_end, s});
			prev_end = kv.second->vm_end;
		}
		out.push_back({prev_end, ~0UL});
		return out;
	}

	// The searches take the first hole, in address order or from the top,
	// that holds the length plus the whole alignment mask (so that any
	// alignment fits), within the limits.
	unsigned long model_bottom_up(const struct free_area_request &r) const
	{
		unsigned long need = r.length + r.align_mask;
		if (r.high_limit < need || r.low_limit > r.high_limit - need)
			return -ENOMEM;
		for (auto [s, e] : holes()) {
			if (s > r.high_limit - need)
				return -ENOMEM;
			if (e >= r.low_limit + need && e - s >= need) {
				unsigned long lo = umax(s, r.low_limit);
				return lo + ((r.align_offset - lo) & r.align_mask);
			}
		}
		return -ENOMEM;
	}

	unsigned long model_top_down(const struct free_area_request &r) const
	{
		unsigned long need = r.length + r.align_mask;
		if (r.high_limit < need || r.low_limit > r.high_limit - need)
			return -ENOMEM;
		auto h = holes();
		for (auto it = h.rbegin(); it != h.rend(); ++it) {
			if (it->first <= r.high_limit - need && it->second >= r.low_limit + need &&
			    it->second - it->first >= need) {
				unsigned long addr = umin(it->second, r.high_limit) - r.length;
				return addr - ((addr - r.align_offset) & r.align_mask);
			}
		}
		return -ENOMEM;
	}
};

TEST(VmaTree, RandomOperationsKeepListTreeAndGapsAgreeingWithTheModel)
{
	std::mt19937_64 rng(17);
	Space sp;
	for (int step = 0; step < 4000; step++) {
		if (sp.model.empty() || rng() % 3) {
			unsigned long start = (rng() % 4096) * P;
			unsigned long len = (1 + rng() % 8) * P;
			unsigned long flags = (rng() % 8 == 0) ? VM_GROWSDOWN : VM_READ;
			bool overlaps = false;
			for (auto &kv : sp.model)
				if (kv.second->vm_start < start + len && kv.second->vm_end > start)
					overlaps = true;
			ASSERT_EQ(sp.insert(start, start + len, flags), !overlaps);
		} else {
			auto it = sp.model.begin();
			std::advance(it, rng() % sp.model.size());
			sp.remove(it->first);
		}
		ASSERT_EQ(vma_tree_validate(&sp.mm), 0) << "step " << step;
		ASSERT_EQ(sp.mm.area_count, (int)sp.model.size());

		unsigned long probe = (rng() % 4200) * P + rng() % P;
		struct vm_area_struct *found = find_vma(&sp.mm, probe);
		auto it = sp.model.upper_bound(probe);
		struct vm_area_struct *expect = nullptr;
		if (it != sp.model.begin() && std::prev(it)->second->vm_end > probe)
			expect = std::prev(it)->second;
		else if (it != sp.model.end())
			expect = it->second;
		ASSERT_EQ(found, expect) << "probe " << probe;
	}
}

TEST(VmaTree, SearchesFindTheModelsLowestAndHighestFit)
{
	std::mt19937_64 rng(42);
	for (int round = 0; round < 40; round++) {
		Space sp;
		for (int i = 0; i < 60; i++) {
			unsigned long start = (16 + rng() % 2000) * P;
			sp.insert(start, start + (1 + rng() % 6) * P, rng() % 10 == 0 ? VM_GROWSDOWN : VM_READ);
		}
		ASSERT_EQ(vma_tree_validate(&sp.mm), 0);
		for (int q = 0; q < 200; q++) {
			struct free_area_request r = {};
			r.length = (1 + rng() % 40) * P;
			r.low_limit = (rng() % 300) * P;
			r.high_limit = r.low_limit + (1 + rng() % 3000) * P;
			if (rng() % 4 == 0) {
				r.align_mask = 4 * P - P;
				r.align_offset = (rng() % 4) * P;
			}
			r.top_down = false;
			unsigned long got = mmap_search(&sp.mm, &r);
			EXPECT_EQ(got, sp.model_bottom_up(r));
			// Whatever is found lies in a hole, inside the limits, aligned.
			if (!IS_ERR_VALUE(got)) {
				EXPECT_GE(got, r.low_limit);
				EXPECT_LE(got + r.length, r.high_limit);
				EXPECT_EQ((got - r.align_offset) & r.align_mask, 0UL);
				struct vm_area_struct *next = find_vma(&sp.mm, got);
				EXPECT_TRUE(!next || got + r.length <= vma_lowered_start(next));
			}
			r.top_down = true;
			got = mmap_search(&sp.mm, &r);
			EXPECT_EQ(got, sp.model_top_down(r));
			if (!IS_ERR_VALUE(got)) {
				EXPECT_GE(got, r.low_limit);
				EXPECT_LE(got + r.length, r.high_limit);
				EXPECT_EQ((got - r.align_offset) & r.align_mask, 0UL);
				struct vm_area_struct *next = find_vma(&sp.mm, got);
				EXPECT_TRUE(!next || got + r.length <= vma_lowered_start(next));
			}
		}
	}
}

TEST(VmaTree, GuardGapOfAStackAreaShrinksTheHoleBelowIt)
{
	Space sp;
	// A stack area 16 MiB + 64 KiB up: only one page stays usable below.
	unsigned long stack = stack_guard_gap + P;
	ASSERT_TRUE(sp.insert(stack, stack + 4 * P, VM_GROWSDOWN));
	struct free_area_request r = {false, 2 * P, 0, stack, 0, 0};
	EXPECT_EQ(mmap_search(&sp.mm, &r), (unsigned long)-ENOMEM);
	r.length = P;
	EXPECT_EQ(mmap_search(&sp.mm, &r), 0UL);
	EXPECT_EQ(vma_lowered_start(sp.model.begin()->second), P);

	// Below 16 MiB the lowered start is 0.
	Space low;
	ASSERT_TRUE(low.insert(8 * P, 9 * P, VM_GROWSDOWN));
	EXPECT_EQ(vma_lowered_start(low.model.begin()->second), 0UL);
}

TEST(VmaTree, FindVmaAboveEveryAreaIsNoneAndInAGapIsTheNextArea)
{
	Space sp;
	ASSERT_TRUE(sp.insert(10 * P, 12 * P));
	ASSERT_TRUE(sp.insert(20 * P, 21 * P));
	EXPECT_EQ(find_vma(&sp.mm, 21 * P), nullptr);
	EXPECT_EQ(find_vma(&sp.mm, 15 * P), sp.model[20 * P]);
	struct vm_area_struct *prev;
	EXPECT_EQ(find_vma_with_prev(&sp.mm, 30 * P, &prev), nullptr);
	EXPECT_EQ(prev, sp.model[20 * P]);
	EXPECT_EQ(sp.mm.highest_area_end, 21 * P);
	sp.remove(20 * P);
	EXPECT_EQ(sp.mm.highest_area_end, 12 * P);
}

} // namespace
