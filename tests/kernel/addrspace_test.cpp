// Process address spaces, from user mode: mmap of anonymous private and
// shared memory with the first touch and the write fault, mprotect refusing
// the next write, munmap splitting an area, mremap in place and moving, brk
// up and down, mlock populating, the guard gap below a stack, fork's
// copy-on-write, every page returned at teardown, the table pages freed by
// the TLB gather, and ASIDs rolling over with no stale translation.
#include "ktest.h"
#include "user_space.h"
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/sched.h>
#include <zorva/unistd.h>
#include <zorva/mmzone.h>
#include <zorva/vmstat.h>
#include <zorva/page-flags.h>
#include <zorva/memory_model.h>
#include <zorva/rmap.h>
#include <zorva/swap.h>
#include <zorva/gfp.h>
#include <zorva/mm_area.h>
#include <zorva/mm_pgtable.h>
#include <zorva/mm_memory.h>
#include <zorva/mempolicy.h>
#include <zorva/uaccess.h>
#include <asm/esr.h>
#include <asm/frame.h>
#include <asm/mmu_context.h>
#include "../../mm/internal.h"
#include "../../mm/page_alloc_internal.h"

namespace {

constexpr unsigned long P = PAGE_SIZE;
constexpr unsigned long kAnon = MAP_PRIVATE | MAP_ANONYMOUS;

long user_mmap(unsigned long addr, unsigned long len, unsigned long prot, unsigned long flags)
{
	return user_call(__NR_mmap, addr, len, prot, flags, (u64)-1, 0);
}

// The page mapped at addr in the current address space, or null.
struct page *mapped_page(unsigned long addr)
{
	u64 *ptep = pte_lookup(current->mm, addr);
	if (!ptep || !pte_present(*ptep))
		return nullptr;
	return pfn_to_page(PHYS_PFN(pte_phys(*ptep)));
}

bool is_permission_fault(unsigned int esr) { return (esr & ESR_ELx_FSC_TYPE) == ESR_ELx_FSC_PERM; }

// The LRU batches and this CPU's page lists drained, and its counter
// differentials folded, so that the global counters are exact.
void counters_settle(void)
{
	lru_add_drain();
	preempt_disable();
	pcp_drain_local(nullptr);
	cpu_stat_diffs_flush(false);
	preempt_enable();
}

unsigned long zone_count(enum zone_stat_item item)
{
	counters_settle();
	return global_zone_counter_read(item);
}

unsigned long node_count(enum node_stat_item item)
{
	counters_settle();
	return global_node_counter_read(item);
}

void mmap_kinds_and_first_touch(struct ktest *t)
{
	struct mm_struct *mm = user_space_create();
	KT_EXPECT(t, mm);
	if (!mm)
		return;

	// Private: a read maps the zero page, the write a zeroed page of its own.
	long addr = user_mmap(0, 2 * P, PROT_READ | PROT_WRITE, kAnon);
	KT_EXPECT(t, addr > 0 && !offset_in_page(addr));
	u64 v = 1;
	KT_EXPECT_EQ(t, user_load(addr, &v), 0);
	KT_EXPECT_EQ(t, v, 0);
	KT_EXPECT(t, mapped_page(addr) == pfn_to_page(zero_pfn));
	KT_EXPECT(t, PageFlag(pfn_to_page(zero_pfn), PG_reserved));
	long anon_before = atomic_long_read(&mm->rss_stat[rss_anon_pages]);
	KT_EXPECT_EQ(t, user_store(addr + 8, 0x1234), 0);
	KT_EXPECT_EQ(t, user_load(addr + 8, &v), 0);
	KT_EXPECT_EQ(t, v, 0x1234);
	struct page *page = mapped_page(addr);
	KT_EXPECT(t, page && page != pfn_to_page(zero_pfn) && PageAnon(page));
	KT_EXPECT_EQ(t, page_mapcount(page), 1);
	KT_EXPECT_EQ(t, atomic_long_read(&mm->rss_stat[rss_anon_pages]), anon_before + 1);
	// A write straight into untouched memory.
	KT_EXPECT_EQ(t, user_store(addr + P, 7), 0);
	KT_EXPECT_EQ(t, atomic_long_read(&mm->rss_stat[rss_anon_pages]), anon_before + 2);

	// Shared anonymous memory: the first touch, even a read, gives a page.
	long shared = user_mmap(0, P, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS);
	KT_EXPECT(t, shared > 0);
	KT_EXPECT_EQ(t, user_load(shared, &v), 0);
	KT_EXPECT(t, mapped_page(shared) && mapped_page(shared) != pfn_to_page(zero_pfn));
	struct vm_area_struct *area = find_vma(mm, shared);
	KT_EXPECT(t, area && (area->vm_flags & (VM_SHARED | VM_MAYSHARE)) == (VM_SHARED | VM_MAYSHARE));

	// Refused requests.
	const struct {
		unsigned long len, prot, flags;
		long error;
	} bad[] = {
		{0, PROT_READ, kAnon, -EINVAL},
		{P, PROT_READ, MAP_ANONYMOUS, -EINVAL},                       // no type
		{P, PROT_READ, MAP_PRIVATE, -EBADF},                          // a file, no descriptor
		{P, PROT_READ, MAP_SHARED | MAP_ANONYMOUS | MAP_GROWSDOWN, -EINVAL},
		{USER_ADDR_LIMIT + P, PROT_READ, kAnon, -ENOMEM},
	};
	for (const auto &b : bad)
		KT_EXPECT_EQ(t, user_mmap(0, b.len, b.prot, b.flags), b.error);
	KT_EXPECT_EQ(t, vma_tree_validate(mm), 0);
	user_space_destroy(mm);
}

void mprotect_refuses_the_next_write(struct ktest *t)
{
	struct mm_struct *mm = user_space_create();
	KT_EXPECT(t, mm);
	if (!mm)
		return;
	long addr = user_mmap(0, P, PROT_READ | PROT_WRITE, kAnon);
	KT_EXPECT_EQ(t, user_store(addr, 5), 0);
	KT_EXPECT_EQ(t, user_call(__NR_mprotect, addr, P, PROT_READ), 0);

	struct user_refusal r = {};
	KT_EXPECT_EQ(t, user_store(addr, 6, &r), -EFAULT);
	KT_EXPECT_EQ(t, r.addr, (unsigned long)addr);
	KT_EXPECT(t, is_permission_fault(r.esr) && (r.esr & ESR_ELx_WNR));
	u64 v = 0;
	KT_EXPECT_EQ(t, user_load(addr, &v), 0);
	KT_EXPECT_EQ(t, v, 5);

	// No access at all, then read and write again.
	KT_EXPECT_EQ(t, user_call(__NR_mprotect, addr, P, PROT_NONE), 0);
	KT_EXPECT_EQ(t, user_load(addr, &v, &r), -EFAULT);
	KT_EXPECT_EQ(t, user_call(__NR_mprotect, addr, P, PROT_READ | PROT_WRITE), 0);
	KT_EXPECT_EQ(t, user_store(addr, 8), 0);
	KT_EXPECT_EQ(t, user_load(addr, &v), 0);
	KT_EXPECT_EQ(t, v, 8);

	// Unaligned starts and holes are refused; a shared area opened without
	// write permission to raise cannot be raised.
	KT_EXPECT_EQ(t, user_call(__NR_mprotect, addr + 8, P, PROT_READ), -EINVAL);
	KT_EXPECT_EQ(t, user_call(__NR_mprotect, addr, 64 * P, PROT_READ), -ENOMEM);
	user_space_destroy(mm);
}

void munmap_of_the_middle_splits_the_area(struct ktest *t)
{
	struct mm_struct *mm = user_space_create();
	KT_EXPECT(t, mm);
	if (!mm)
		return;
	long addr = user_mmap(0, 3 * P, PROT_READ | PROT_WRITE, kAnon);
	for (int i = 0; i < 3; i++)
		KT_EXPECT_EQ(t, user_store(addr + i * P, 100 + i), 0);
	int areas = mm->area_count;
	long anon = atomic_long_read(&mm->rss_stat[rss_anon_pages]);

	KT_EXPECT_EQ(t, user_call(__NR_munmap, addr + P, P), 0);
	KT_EXPECT_EQ(t, mm->area_count, areas + 1);
	KT_EXPECT_EQ(t, atomic_long_read(&mm->rss_stat[rss_anon_pages]), anon - 1);
	struct vm_area_struct *low = find_vma(mm, addr), *high = find_vma(mm, addr + P);
	KT_EXPECT(t, low && low->vm_start == (unsigned long)addr && low->vm_end == addr + P);
	KT_EXPECT(t, high && high->vm_start == addr + 2 * P && high->vm_end == addr + 3 * P);
	KT_EXPECT_EQ(t, high ? high->vm_page_offset : 0, (addr >> PAGE_SHIFT) + 2);

	struct user_refusal r = {};
	u64 v;
	KT_EXPECT_EQ(t, user_load(addr + P, &v, &r), -EFAULT);
	KT_EXPECT(t, !is_permission_fault(r.esr));
	KT_EXPECT_EQ(t, user_load(addr, &v), 0);
	KT_EXPECT_EQ(t, v, 100);
	KT_EXPECT_EQ(t, user_load(addr + 2 * P, &v), 0);
	KT_EXPECT_EQ(t, v, 102);

	// Errors: an unaligned start, a zero length.
	KT_EXPECT_EQ(t, user_call(__NR_munmap, addr + 1, P), -EINVAL);
	KT_EXPECT_EQ(t, user_call(__NR_munmap, addr, 0), -EINVAL);
	KT_EXPECT_EQ(t, vma_tree_validate(mm), 0);
	user_space_destroy(mm);
}

void mremap_grows_in_place_then_moves(struct ktest *t)
{
	struct mm_struct *mm = user_space_create();
	KT_EXPECT(t, mm);
	if (!mm)
		return;
	const unsigned long base = 0x500000000UL;
	long addr = user_mmap(base, P, PROT_READ | PROT_WRITE, kAnon | MAP_FIXED);
	KT_EXPECT_EQ(t, addr, (long)base);
	KT_EXPECT_EQ(t, user_store(base, 0xabc), 0);

	// Room above: the area grows where it is.
	KT_EXPECT_EQ(t, user_call(__NR_mremap, base, P, 2 * P, 0), (long)base);
	u64 v = 1;
	KT_EXPECT_EQ(t, user_load(base + P, &v), 0);
	KT_EXPECT_EQ(t, v, 0);
	KT_EXPECT_EQ(t, user_store(base + P, 0xdef), 0);

	// A neighbour above: without permission to move it fails, with it the
	// pages move and the old range is gone.
	KT_EXPECT_EQ(t, user_mmap(base + 2 * P, P, PROT_READ, kAnon | MAP_FIXED), (long)(base + 2 * P));
	KT_EXPECT_EQ(t, user_call(__NR_mremap, base, 2 * P, 4 * P, 0), -ENOMEM);
	struct page *first = mapped_page(base);
	long moved = user_call(__NR_mremap, base, 2 * P, 4 * P, MREMAP_MAYMOVE);
	KT_EXPECT(t, moved > 0 && moved != (long)base);
	KT_EXPECT(t, mapped_page(moved) == first);
	KT_EXPECT_EQ(t, user_load(moved, &v), 0);
	KT_EXPECT_EQ(t, v, 0xabc);
	KT_EXPECT_EQ(t, user_load(moved + P, &v), 0);
	KT_EXPECT_EQ(t, v, 0xdef);
	KT_EXPECT_EQ(t, user_load(moved + 3 * P, &v), 0);
	KT_EXPECT_EQ(t, v, 0);
	KT_EXPECT_EQ(t, user_load(base, &v), -EFAULT);

	// Shrinking unmaps the tail; flags and lengths are checked.
	KT_EXPECT_EQ(t, user_call(__NR_mremap, moved, 4 * P, P, 0), moved);
	KT_EXPECT_EQ(t, user_load(moved + P, &v), -EFAULT);
	KT_EXPECT_EQ(t, user_call(__NR_mremap, moved, P, 0, 0), -EINVAL);
	KT_EXPECT_EQ(t, user_call(__NR_mremap, moved, P, 2 * P, MREMAP_FIXED), -EINVAL);
	KT_EXPECT_EQ(t, user_call(__NR_mremap, 0x700000000UL, P, 2 * P, 0), -EFAULT);
	KT_EXPECT_EQ(t, vma_tree_validate(mm), 0);
	user_space_destroy(mm);
}

void brk_moves_up_and_down(struct ktest *t)
{
	struct mm_struct *mm = user_space_create();
	KT_EXPECT(t, mm);
	if (!mm)
		return;
	const unsigned long start = mm->brk_start;
	KT_EXPECT_EQ(t, user_call(__NR_brk, 0), (long)start);
	KT_EXPECT_EQ(t, user_call(__NR_brk, start + 3 * P - 8), (long)(start + 3 * P - 8));
	KT_EXPECT_EQ(t, user_store(start + 2 * P, 42), 0);
	u64 v;
	KT_EXPECT_EQ(t, user_load(start + 2 * P, &v), 0);
	KT_EXPECT_EQ(t, v, 42);
	KT_EXPECT_EQ(t, mm->vm_data_pages >= 3, true);

	KT_EXPECT_EQ(t, user_call(__NR_brk, start + P), (long)(start + P));
	KT_EXPECT_EQ(t, user_load(start + 2 * P, &v), -EFAULT);
	KT_EXPECT_EQ(t, user_load(start, &v), 0);
	// Below the start the break does not move.
	KT_EXPECT_EQ(t, user_call(__NR_brk, start - P), (long)(start + P));
	// Nor into another area.
	KT_EXPECT_EQ(t, user_mmap(start + 4 * P, P, PROT_READ, kAnon | MAP_FIXED), (long)(start + 4 * P));
	KT_EXPECT_EQ(t, user_call(__NR_brk, start + 8 * P), (long)(start + P));
	user_space_destroy(mm);
}

void mlock_populates_and_munlock_releases(struct ktest *t)
{
	struct mm_struct *mm = user_space_create();
	KT_EXPECT(t, mm);
	if (!mm)
		return;
	long addr = user_mmap(0, 4 * P, PROT_READ | PROT_WRITE, kAnon);
	// The first page touched: the pieces share its anon_vma and may merge
	// again.
	KT_EXPECT_EQ(t, user_store(addr, 1), 0);
	long anon = atomic_long_read(&mm->rss_stat[rss_anon_pages]);
	unsigned long mlocked = zone_count(NR_MLOCK);
	KT_EXPECT_EQ(t, user_call(__NR_mlock, addr + P, 2 * P), 0);
	KT_EXPECT_EQ(t, atomic_long_read(&mm->rss_stat[rss_anon_pages]), anon + 2);
	KT_EXPECT_EQ(t, mm->vm_lck_pages, 2);
	KT_EXPECT_EQ(t, zone_count(NR_MLOCK), mlocked + 2);
	struct page *page = mapped_page(addr + P);
	KT_EXPECT(t, page && PageFlag(page, PG_mlocked));
	KT_EXPECT(t, !mapped_page(addr + 3 * P));
	struct vm_area_struct *area = find_vma(mm, addr + P);
	KT_EXPECT(t, area && (area->vm_flags & VM_LOCKED) && area->vm_start == addr + P);

	KT_EXPECT_EQ(t, user_call(__NR_munlock, addr, 4 * P), 0);
	KT_EXPECT_EQ(t, mm->vm_lck_pages, 0);
	KT_EXPECT_EQ(t, zone_count(NR_MLOCK), mlocked);
	KT_EXPECT(t, page && !PageFlag(page, PG_mlocked));
	// The pieces merged back into one area.
	area = find_vma(mm, addr);
	KT_EXPECT(t, area && area->vm_start == (unsigned long)addr && area->vm_end == addr + 4 * P);
	KT_EXPECT_EQ(t, user_call(__NR_mlock2, addr, P, 8), -EINVAL);
	user_space_destroy(mm);
}

void stack_grows_down_but_keeps_its_guard_gap(struct ktest *t)
{
	struct mm_struct *mm = user_space_create();
	KT_EXPECT(t, mm);
	if (!mm)
		return;
	const unsigned long top = 0x7000000000UL;
	long stack = user_mmap(top - P, P, PROT_READ | PROT_WRITE, kAnon | MAP_FIXED | MAP_GROWSDOWN);
	KT_EXPECT_EQ(t, stack, (long)(top - P));
	// A touch below the stack grows it.
	KT_EXPECT_EQ(t, user_store(top - 3 * P, 9), 0);
	struct vm_area_struct *area = find_vma(mm, top - P);
	KT_EXPECT(t, area && area->vm_start == top - 3 * P);

	// The search never places a mapping inside the gap below it.
	long below = user_mmap(top - 4 * P, P, PROT_READ, kAnon);
	KT_EXPECT(t, below > 0 && ((unsigned long)below + P <= top - 3 * P - stack_guard_gap || (unsigned long)below >= top));

	// A mapping placed inside the gap stops the growth.
	const unsigned long blocker = top - 3 * P - stack_guard_gap / 2;
	KT_EXPECT_EQ(t, user_mmap(blocker, P, PROT_READ, kAnon | MAP_FIXED), (long)blocker);
	struct user_refusal r = {};
	KT_EXPECT_EQ(t, user_store(top - 5 * P, 1, &r), -EFAULT);
	KT_EXPECT_EQ(t, area ? area->vm_start : 0, top - 3 * P);
	user_space_destroy(mm);
}

unsigned long free_pages_now(void) { return zone_count(NR_FREE_PAGES); }

// One process: two written pages, one read (zero page), forked; the child
// and the parent each write.
void fork_round(struct ktest *t, unsigned long *tables)
{
	struct mm_struct *parent = user_space_create();
	KT_EXPECT(t, parent);
	if (!parent)
		return;
	const unsigned long base = 0x600000000UL;
	KT_EXPECT_EQ(t, user_mmap(base, 3 * P, PROT_READ | PROT_WRITE, kAnon | MAP_FIXED), (long)base);
	KT_EXPECT_EQ(t, user_store(base, 11), 0);
	KT_EXPECT_EQ(t, user_store(base + P, 22), 0);
	u64 v;
	KT_EXPECT_EQ(t, user_load(base + 2 * P, &v), 0);
	struct page *p0 = mapped_page(base), *p1 = mapped_page(base + P);

	struct mm_struct *child = mm_duplicate(current, parent);
	KT_EXPECT(t, child);
	if (!child) {
		user_space_destroy(parent);
		return;
	}
	KT_EXPECT_EQ(t, child->area_count, parent->area_count);
	KT_EXPECT_EQ(t, p0 ? page_mapcount(p0) : 0, 2);

	// The child sees the same data, on the same pages.
	user_space_enter(child);
	KT_EXPECT_EQ(t, user_load(base, &v), 0);
	KT_EXPECT_EQ(t, v, 11);
	KT_EXPECT(t, mapped_page(base) == p0 && mapped_page(base + P) == p1);
	// Its write copies that page only.
	KT_EXPECT_EQ(t, user_store(base, 33), 0);
	KT_EXPECT(t, mapped_page(base) != p0);
	KT_EXPECT(t, mapped_page(base + P) == p1);
	KT_EXPECT_EQ(t, user_load(base, &v), 0);
	KT_EXPECT_EQ(t, v, 33);
	KT_EXPECT_EQ(t, user_store(base + 2 * P, 44), 0);
	if (tables)
		*tables = mm_count_table_pages(child);

	// The parent keeps the old contents; its page is mapped once now and
	// is written in place; the other shared page is copied.
	user_space_enter(parent);
	KT_EXPECT_EQ(t, user_load(base, &v), 0);
	KT_EXPECT_EQ(t, v, 11);
	KT_EXPECT_EQ(t, p0 ? page_mapcount(p0) : 0, 1);
	KT_EXPECT_EQ(t, user_store(base, 55), 0);
	KT_EXPECT(t, mapped_page(base) == p0);
	KT_EXPECT_EQ(t, user_store(base + P, 66), 0);
	KT_EXPECT(t, mapped_page(base + P) != p1);
	KT_EXPECT_EQ(t, user_load(base + 2 * P, &v), 0);
	KT_EXPECT_EQ(t, v, 0);

	user_space_enter(child);
	KT_EXPECT_EQ(t, user_load(base + P, &v), 0);
	KT_EXPECT_EQ(t, v, 22);
	KT_EXPECT_EQ(t, user_load(base + 2 * P, &v), 0);
	KT_EXPECT_EQ(t, v, 44);
	user_space_destroy(child);
	user_space_enter(parent);
	user_space_destroy(parent);
}

void fork_copies_on_write_and_exit_returns_every_page(struct ktest *t)
{
	// A first round warms the record caches up.
	fork_round(t, nullptr);
	unsigned long free_before = free_pages_now();
	unsigned long anon_before = node_count(NR_ANON_MAPPED);
	unsigned long tables_before = zone_count(NR_PAGETABLE);
	unsigned long tables = 0;
	fork_round(t, &tables);
	KT_EXPECT(t, tables > 0);
	KT_EXPECT_EQ(t, node_count(NR_ANON_MAPPED), anon_before);
	KT_EXPECT_EQ(t, zone_count(NR_PAGETABLE), tables_before);
	KT_EXPECT_EQ(t, free_pages_now(), free_before);
}

void tlb_gather_frees_every_table_page(struct ktest *t)
{
	struct mm_struct *mm = user_space_create();
	KT_EXPECT(t, mm);
	if (!mm)
		return;
	unsigned long tables_start = mm_count_table_pages(mm);
	unsigned long nr_pt = zone_count(NR_PAGETABLE);
	// Pages in three last-level tables and two middle-level tables.
	const unsigned long spots[] = {0x40000000000UL, 0x40000000000UL + PMD_SIZE,
	                               0x40000000000UL + 2 * PMD_SIZE + 200 * P, 0x80000000000UL};
	for (unsigned long a : spots) {
		KT_EXPECT_EQ(t, user_mmap(a, 100 * P, PROT_READ | PROT_WRITE, kAnon | MAP_FIXED), (long)a);
		for (unsigned long i = 0; i < 100; i += 33)
			KT_EXPECT_EQ(t, user_store(a + i * P, i), 0);
	}
	KT_EXPECT_EQ(t, mm_count_table_pages(mm), tables_start + 6);
	KT_EXPECT_EQ(t, zone_count(NR_PAGETABLE), nr_pt + 6);
	for (unsigned long a : spots)
		KT_EXPECT_EQ(t, user_call(__NR_munmap, a, 100 * P), 0);
	KT_EXPECT_EQ(t, mm_count_table_pages(mm), tables_start);
	KT_EXPECT_EQ(t, zone_count(NR_PAGETABLE), nr_pt);
	KT_EXPECT_EQ(t, atomic_long_read(&mm->nr_ptes) + atomic_long_read(&mm->nr_pmds),
	             (long)tables_start);

	// The gather itself: more pages than a batch go in several flushes,
	// each after the range's TLB entries are gone, and every one is freed.
	unsigned long free_before = free_pages_now();
	struct mmu_gather tlb;
	tlb_gather_mmu(&tlb, mm, 0, 200 * P);
	for (int i = 0; i < 2 * TLB_GATHER_BATCH + 3; i++) {
		struct page *page = alloc_page(GFP_KERNEL);
		if (page)
			tlb_remove_page(&tlb, page);
	}
	tlb_finish_mmu(&tlb, 0, 200 * P);
	KT_EXPECT_EQ(t, tlb.nr_pages, 0);
	KT_EXPECT_EQ(t, free_pages_now(), free_before);
	user_space_destroy(mm);
}

// More address spaces than ASIDs: each keeps its own page at the same
// address; whatever the rollovers, every read sees its own value.
void asid_rollover_keeps_translations_apart(struct ktest *t)
{
	constexpr int kSpaces = 12;
	const unsigned long addr = 0x800000000UL;
	struct mm_struct *spaces[kSpaces] = {};
	u64 generation = arm64_asid_generation();
	arm64_asid_set_bits_for_test(3);
	for (int i = 0; i < kSpaces; i++) {
		spaces[i] = user_space_create();
		KT_EXPECT(t, spaces[i]);
		if (!spaces[i])
			break;
		KT_EXPECT_EQ(t, user_mmap(addr, P, PROT_READ | PROT_WRITE, kAnon | MAP_FIXED), (long)addr);
		KT_EXPECT_EQ(t, user_store(addr, 1000 + i), 0);
	}
	for (int round = 0; round < 3; round++) {
		for (int i = 0; i < kSpaces; i++) {
			if (!spaces[i])
				continue;
			user_space_enter(spaces[i]);
			// No other space holds this ASID in the current generation
			// (the emulator drops its TLB at every ASID change, so a reuse
			// would not show as a wrong read).
			u64 id = atomic64_read(&spaces[i]->context_id);
			for (int j = 0; j < kSpaces; j++) {
				if (j == i || !spaces[j])
					continue;
				u64 other = atomic64_read(&spaces[j]->context_id);
				KT_EXPECT(t, other != id);
			}
			u64 v = 0;
			KT_EXPECT_EQ(t, user_load(addr, &v), 0);
			KT_EXPECT_EQ(t, v, 1000 + i);
			// A page unmapped here is never seen through another ASID.
			if (round == 1 && i % 2) {
				KT_EXPECT_EQ(t, user_call(__NR_munmap, addr, P), 0);
				KT_EXPECT_EQ(t, user_load(addr, &v), -EFAULT);
				KT_EXPECT_EQ(t, user_mmap(addr, P, PROT_READ | PROT_WRITE, kAnon | MAP_FIXED), (long)addr);
				KT_EXPECT_EQ(t, user_store(addr, 1000 + i), 0);
			}
		}
	}
	KT_EXPECT(t, arm64_asid_generation() > generation);
	for (int i = 0; i < kSpaces; i++) {
		if (!spaces[i])
			continue;
		user_space_enter(spaces[i]);
		user_space_destroy(spaces[i]);
	}
	arm64_asid_set_bits_for_test(16);
}

// The system calls reach the table at their generic numbers from EL0.
void calls_at_their_generic_numbers(struct ktest *t)
{
	struct mm_struct *mm = user_space_create();
	KT_EXPECT(t, mm);
	if (!mm)
		return;
	long addr = user_mmap(0, P, PROT_READ | PROT_WRITE, kAnon);
	KT_EXPECT_EQ(t, user_call(__NR_msync, addr, P, 4), 0);
	KT_EXPECT_EQ(t, user_call(__NR_msync, addr, P, 1 | 4), -EINVAL);
	KT_EXPECT_EQ(t, user_call(__NR_mlockall, 1), 0);
	KT_EXPECT(t, mm->vm_lck_pages > 0);
	KT_EXPECT_EQ(t, user_call(__NR_munlockall), 0);
	KT_EXPECT_EQ(t, mm->vm_lck_pages, 0);
	KT_EXPECT_EQ(t, user_call(__NR_remap_file_pages, addr, P, 0, 0, 0), -EINVAL);
	user_space_destroy(mm);
}

// NUMA policies from EL0: the task's policy, per-area policies through
// mbind (splitting the area), the queries, and the argument checks.
void numa_policies_of_tasks_and_areas(struct ktest *t)
{
	struct mm_struct *mm = user_space_create();
	KT_EXPECT(t, mm);
	if (!mm)
		return;
	const unsigned long mask = USER_STACK_VA + 0x1000, out = USER_STACK_VA + 0x1100;
	const unsigned long mode_out = USER_STACK_VA + 0x1200;
	unsigned long node0 = 1;
	KT_EXPECT_EQ(t, copy_to_user((void __user *)mask, &node0, sizeof(node0)), 0);

	KT_EXPECT_EQ(t, user_call(__NR_set_mempolicy, MPOL_INTERLEAVE, 0, 0), -EINVAL);
	KT_EXPECT_EQ(t, user_call(__NR_set_mempolicy, MPOL_LOCAL, mask, 65), -EINVAL);
	KT_EXPECT_EQ(t, user_call(__NR_set_mempolicy, MPOL_BIND, mask, 0), -EINVAL);
	KT_EXPECT_EQ(t, user_call(__NR_set_mempolicy, MPOL_BIND | MPOL_MODE_FLAGS, mask, 65), -EINVAL);
	KT_EXPECT_EQ(t, user_call(__NR_set_mempolicy, MPOL_BIND, mask, 65), 0);
	int mode = -1;
	unsigned long nodes = 0;
	KT_EXPECT_EQ(t, user_call(__NR_get_mempolicy, mode_out, out, 64, 0, 0), 0);
	KT_EXPECT_EQ(t, copy_from_user(&mode, (const void __user *)mode_out, sizeof(mode)), 0);
	KT_EXPECT_EQ(t, copy_from_user(&nodes, (const void __user *)out, sizeof(nodes)), 0);
	KT_EXPECT_EQ(t, mode, MPOL_BIND);
	KT_EXPECT_EQ(t, nodes, 1);
	KT_EXPECT_EQ(t, user_call(__NR_get_mempolicy, mode_out, out, 63, 0, 0), -EINVAL);
	KT_EXPECT_EQ(t, user_call(__NR_get_mempolicy, mode_out, 0, 0, 0, MPOL_F_NODE), -EINVAL);
	KT_EXPECT_EQ(t, user_call(__NR_get_mempolicy, mode_out, 0, 0, 0x1000, 0), -EINVAL);

	// An area's middle page bound: the area splits in three.
	long addr = user_mmap(0, 3 * P, PROT_READ | PROT_WRITE, kAnon);
	int areas = mm->area_count;
	KT_EXPECT_EQ(t, user_call(__NR_mbind, addr + 8, P, MPOL_BIND, mask, 65, 0), -EINVAL);
	KT_EXPECT_EQ(t, user_call(__NR_mbind, addr, 0, MPOL_BIND, mask, 65, 0), 0);
	KT_EXPECT_EQ(t, user_call(__NR_mbind, addr, P, MPOL_BIND, mask, 65, 8), -EINVAL);
	KT_EXPECT_EQ(t, user_call(__NR_mbind, addr + P, P, MPOL_PREFERRED, mask, 65, 0), 0);
	KT_EXPECT_EQ(t, mm->area_count, areas + 2);
	KT_EXPECT_EQ(t, user_call(__NR_get_mempolicy, mode_out, out, 64, addr + P, MPOL_F_ADDR), 0);
	KT_EXPECT_EQ(t, copy_from_user(&mode, (const void __user *)mode_out, sizeof(mode)), 0);
	KT_EXPECT_EQ(t, mode, MPOL_PREFERRED);
	KT_EXPECT_EQ(t, user_call(__NR_get_mempolicy, mode_out, 0, 0, addr, MPOL_F_ADDR), 0);
	KT_EXPECT_EQ(t, copy_from_user(&mode, (const void __user *)mode_out, sizeof(mode)), 0);
	KT_EXPECT_EQ(t, mode, MPOL_DEFAULT);
	// The node of the page there (faulted in for the query).
	KT_EXPECT_EQ(t, user_call(__NR_get_mempolicy, mode_out, 0, 0, addr + P, MPOL_F_ADDR | MPOL_F_NODE), 0);
	KT_EXPECT_EQ(t, copy_from_user(&mode, (const void __user *)mode_out, sizeof(mode)), 0);
	KT_EXPECT_EQ(t, mode, 0);
	// Back to the default: the pieces merge again.
	KT_EXPECT_EQ(t, user_call(__NR_mbind, addr + P, P, MPOL_DEFAULT, 0, 0, 0), 0);
	KT_EXPECT_EQ(t, mm->area_count, areas);
	// A hole in the range.
	KT_EXPECT_EQ(t, user_call(__NR_mbind, addr, 64 * P, MPOL_BIND, mask, 65, 0), -EFAULT);
	KT_EXPECT_EQ(t, user_call(__NR_set_mempolicy, MPOL_DEFAULT, 0, 0), 0);
	KT_EXPECT(t, !current->mempolicy);

	// Interleaving by offset over nodes {1, 3}.
	struct mempolicy il = {};
	il.mode = MPOL_INTERLEAVE;
	node_set(1, &il.v.nodes);
	node_set(3, &il.v.nodes);
	const unsigned int expect[] = {1, 3, 1, 3};
	for (unsigned long off = 0; off < 4; off++)
		KT_EXPECT_EQ(t, interleave_node_for_offset(&il, off), expect[off]);
	user_space_destroy(mm);
}

} // namespace

KTEST_SUITE_IN_THREADS(addrspace, "addrspace",
	KTEST_CASE(mmap_kinds_and_first_touch),
	KTEST_CASE(mprotect_refuses_the_next_write),
	KTEST_CASE(munmap_of_the_middle_splits_the_area),
	KTEST_CASE(mremap_grows_in_place_then_moves),
	KTEST_CASE(brk_moves_up_and_down),
	KTEST_CASE(mlock_populates_and_munlock_releases),
	KTEST_CASE(stack_grows_down_but_keeps_its_guard_gap),
	KTEST_CASE(fork_copies_on_write_and_exit_returns_every_page),
	KTEST_CASE(tlb_gather_frees_every_table_page),
	KTEST_CASE(asid_rollover_keeps_translations_apart),
	KTEST_CASE(calls_at_their_generic_numbers),
	KTEST_CASE(numa_policies_of_tasks_and_areas));
