// The names of the page, allocation and memory-area flags, in the order a
// flag word is decoded: a name is printed when all of its bits are set, and
// composite allocation names come before the single bits they are made of.
#include <zorva/mmdebug.h>

extern "C" {

const struct trace_print_flags pageflag_names[] = {
	{0x1, "locked"},
	{0x80, "waiters"},
	{0x2, "error"},
	{0x4, "referenced"},
	{0x8, "uptodate"},
	{0x10, "dirty"},
	{0x20, "lru"},
	{0x40, "active"},
	{0x100, "slab"},
	{0x200, "owner_priv_1"},
	{0x400, "arch_1"},
	{0x800, "reserved"},
	{0x1000, "private"},
	{0x2000, "private_2"},
	{0x4000, "writeback"},
	{0x8000, "head"},
	{0x10000, "mappedtodisk"},
	{0x20000, "reclaim"},
	{0x40000, "swapbacked"},
	{0x80000, "unevictable"},
	{0x100000, "mlocked"},
	{0x200000, "hwpoison"},
	{0x400000, "young"},
	{0x800000, "idle"},
	{0, nullptr},
};

const struct trace_print_flags gfpflag_names[] = {
	{0x4342ca, "GFP_TRANSHUGE"},
	{0x342ca, "GFP_TRANSHUGE_LIGHT"},
	{0x14200ca, "GFP_HIGHUSER_MOVABLE"},
	{0x14200c2, "GFP_HIGHUSER"},
	{0x14200c0, "GFP_USER"},
	{0x15000c0, "GFP_KERNEL_ACCOUNT"},
	{0x14000c0, "GFP_KERNEL"},
	{0x1400040, "GFP_NOFS"},
	{0x1080020, "GFP_ATOMIC"},
	{0x1400000, "GFP_NOIO"},
	{0x1000000, "GFP_NOWAIT"},
	{0x1, "GFP_DMA"},
	{0x2, "__GFP_HIGHMEM"},
	{0x4, "GFP_DMA32"},
	{0x20, "__GFP_HIGH"},
	{0x80000, "__GFP_ATOMIC"},
	{0x40, "__GFP_IO"},
	{0x80, "__GFP_FS"},
	{0x100, "__GFP_COLD"},
	{0x200, "__GFP_NOWARN"},
	{0x400, "__GFP_RETRY_MAYFAIL"},
	{0x800, "__GFP_NOFAIL"},
	{0x1000, "__GFP_NORETRY"},
	{0x4000, "__GFP_COMP"},
	{0x8000, "__GFP_ZERO"},
	{0x10000, "__GFP_NOMEMALLOC"},
	{0x2000, "__GFP_MEMALLOC"},
	{0x20000, "__GFP_HARDWALL"},
	{0x40000, "__GFP_THISNODE"},
	{0x10, "__GFP_RECLAIMABLE"},
	{0x8, "__GFP_MOVABLE"},
	{0x100000, "__GFP_ACCOUNT"},
	{0x200000, "__GFP_NOTRACK"},
	{0x800000, "__GFP_WRITE"},
	{0x1400000, "__GFP_RECLAIM"},
	{0x400000, "__GFP_DIRECT_RECLAIM"},
	{0x1000000, "__GFP_KSWAPD_RECLAIM"},
	{0, nullptr},
};

const struct trace_print_flags vmaflag_names[] = {
	{0x1, "read"},
	{0x2, "write"},
	{0x4, "exec"},
	{0x8, "shared"},
	{0x10, "mayread"},
	{0x20, "maywrite"},
	{0x40, "mayexec"},
	{0x80, "mayshare"},
	{0x100, "growsdown"},
	{0x200, "uffd_missing"},
	{0x400, "pfnmap"},
	{0x800, "denywrite"},
	{0x1000, "uffd_wp"},
	{0x2000, "locked"},
	{0x4000, "io"},
	{0x8000, "seqread"},
	{0x10000, "randread"},
	{0x20000, "dontcopy"},
	{0x40000, "dontexpand"},
	{0x80000, "lockonfault"},
	{0x100000, "account"},
	{0x200000, "noreserve"},
	{0x400000, "hugetlb"},
	{0x1000000, "arch_1"},
	{0x2000000, "wipeonfork"},
	{0x4000000, "dontdump"},
	{0x10000000, "mixedmap"},
	{0x20000000, "hugepage"},
	{0x40000000, "nohugepage"},
	{0x80000000, "mergeable"},
	{0, nullptr},
};
}

static_assert(sizeof(pageflag_names) / sizeof(pageflag_names[0]) == 24 + 1);
static_assert(sizeof(gfpflag_names) / sizeof(gfpflag_names[0]) == 37 + 1);
static_assert(sizeof(vmaflag_names) / sizeof(vmaflag_names[0]) == 30 + 1);

// ---- Map counts and the page report ----

#include <zorva/printk.h>
#include <zorva/hexdump.h>
#include <zorva/mmzone.h>
#include <zorva/mm.h>
#include "internal.h"

namespace {

// Anonymous pages have bit 0 of their mapping set.
inline bool page_anon(const struct page *page)
{
	return ((unsigned long)compound_head(const_cast<struct page *>(page))->mapping & 1) != 0;
}

inline int compound_mapcount_of(const struct page *head) { return atomic_read(&head[1].compound_mapcount) + 1; }

} // namespace

extern "C" {

int __page_mapcount(struct page *page)
{
	int ret = atomic_read(&page->_mapcount) + 1;
	// File pages are mapped whole or page by page, never both.
	if (!page_anon(page) && !PageHuge(page))
		return ret;
	struct page *head = compound_head(page);
	ret += compound_mapcount_of(head);
	if (PageFlag(head, PG_double_map))
		ret--;
	return ret;
}

bool page_mapped(struct page *page)
{
	if (!PageCompound(page))
		return atomic_read(&page->_mapcount) >= 0;
	struct page *head = compound_head(page);
	if (atomic_read(&head[1].compound_mapcount) >= 0)
		return true;
	if (PageHuge(head))
		return false;
	for (unsigned long i = 0; i < (1UL << compound_order(head)); i++)
		if (atomic_read(&head[i]._mapcount) >= 0)
			return true;
	return false;
}

void dump_page(struct page *page, const char *reason)
{
	int mapcount;
	if (PageSlab(page))
		mapcount = 0;
	else if (PageCompound(page))
		mapcount = __page_mapcount(page);
	else
		mapcount = atomic_read(&page->_mapcount) + 1;

	unsigned long index = page->index;
	if (PageHuge(page) && PageHead(page))
		index = page->index << compound_order(page);
	else if (PageHuge(page) && PageTail(page))
		index = compound_head(page)->index + (unsigned long)(page - compound_head(page));

	pr_emerg("page:%p count:%d mapcount:%d mapping:%p index:%#lx", page, page_ref_count(page), mapcount,
	         page->mapping, index);
	if (PageCompound(page))
		pr_cont(" compound_mapcount: %d", compound_mapcount_of(compound_head(page)));
	pr_cont("\n");
	pr_emerg("flags: %#lx(%pGp)\n", page->flags, &page->flags);
	print_hex_dump(KERN_ALERT, "raw: ", DUMP_PREFIX_NONE, 32, sizeof(unsigned long), page, sizeof(struct page),
	               false);
	if (reason)
		pr_alert("page dumped because: %s\n", reason);
	if (page->mem_cgroup)
		pr_alert("page->mem_cgroup:%p\n", page->mem_cgroup);
}

}
