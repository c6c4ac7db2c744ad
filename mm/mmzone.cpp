// The shared vocabulary of physical memory: node and zone records, the
// translation from an allocation flag word to zone, zone list and migrate
// type, page-block migrate types, and the managed-page count.
#include <zorva/mmzone.h>
#include <zorva/memory_model.h>
#include <zorva/spinlock.h>
#include <zorva/sched.h>
#include <zorva/bug.h>
#include <zorva/mutex.h>
#include <zorva/suspend.h>

extern "C" {

struct pglist_data *node_data[MAX_NUMNODES];
nodemask_t node_states[NR_NODE_STATES] = {
	[N_POSSIBLE] = {{1UL}},
	[N_ONLINE] = {{1UL}},
	[N_NORMAL_MEMORY] = {{1UL}},
	[N_MEMORY] = {{1UL}},
	[N_CPU] = {{1UL}},
};
unsigned int nr_online_nodes = 1;
// Node ids in use: all of them until the NUMA set-up knows better.
unsigned int nr_node_ids = MAX_NUMNODES;
unsigned long totalram_pages;
unsigned long total_reserved_pages;
int policy_zone;
bool mobility_grouping_off;
DEFINE_SPINLOCK(managed_page_count_lock);
struct mem_section *mem_section[64];
int highest_present_section = -1;

const char *const zone_names[MAX_NR_ZONES] = {"DMA", "Normal", "Movable"};
const char *const migratetype_names[MIGRATE_TYPES] = {
	"Unmovable", "Movable", "Reclaimable", "HighAtomic", "Isolate",
};

gfp_t gfp_allowed_mask = GFP_BOOT_MASK;
static gfp_t saved_gfp_mask;

// The highest usable zone per value of the four zone bits, as 2-bit fields:
// no bit gives Normal, DMA gives DMA, HIGHMEM with MOVABLE gives Movable, and
// a combination naming two different zones gives 0.
static constexpr unsigned long kZoneTable = 0x1210111;

int gfp_highest_zone(gfp_t gfp)
{
	unsigned bits = gfp & GFP_ZONEMASK;
	return (int)((kZoneTable >> (2 * bits)) & 3);
}

int gfp_migrate_type(gfp_t gfp)
{
	if (mobility_grouping_off)
		return MIGRATE_UNMOVABLE;
	return (int)((gfp & GFP_MOVABLE_MASK) >> GFP_MOVABLE_SHIFT);
}

struct zonelist *gfp_zonelist(int nid, gfp_t gfp)
{
	int index = (gfp & __GFP_THISNODE) ? ZONELIST_NOFALLBACK : ZONELIST_FALLBACK;
	return &NODE_DATA(nid)->node_zonelists[index];
}

gfp_t gfp_scope_adjust(gfp_t gfp)
{
	unsigned int flags = current->flags;
	if (flags & PF_MEMALLOC_NOIO)
		gfp &= ~(__GFP_IO | __GFP_FS);
	else if (flags & PF_MEMALLOC_NOFS)
		gfp &= ~__GFP_FS;
	return gfp;
}

void gfp_allowed_mask_restrict_io(void)
{
	WARN_ON(!mutex_is_locked(&pm_mutex));
	WARN_ON(saved_gfp_mask);
	saved_gfp_mask = gfp_allowed_mask;
	gfp_allowed_mask &= ~(__GFP_IO | __GFP_FS);
}

void gfp_allowed_mask_restore(void)
{
	WARN_ON(!mutex_is_locked(&pm_mutex));
	if (saved_gfp_mask) {
		gfp_allowed_mask = saved_gfp_mask;
		saved_gfp_mask = 0;
	}
}

bool gfp_storage_blocked(void)
{
	return (gfp_allowed_mask & (__GFP_IO | __GFP_FS)) != (__GFP_IO | __GFP_FS);
}

struct zoneref *zonelist_next_eligible(struct zoneref *z, enum zone_type highest_zoneidx,
                                       nodemask_t *nodes)
{
	for (; z->zone; z++) {
		if (z->zone_idx > (int)highest_zoneidx)
			continue;
		if (nodes && !node_isset(z->zone->node, nodes))
			continue;
		break;
	}
	return z;
}

// ---- Page-block flags ----
// Each section's usemap word holds 4 bits per page block: block b (bit 13 of
// the frame number) uses word bits 63-4b .. 60-4b, the top three for the
// migrate type and the lowest for compaction's skip hint.

static unsigned long *pageblock_word(unsigned long pfn)
{
	struct mem_section *ms = __pfn_to_section(pfn);
	return ms ? ms->usemap : nullptr;
}

static unsigned pageblock_type_shift(unsigned long pfn)
{
	return 61 - 4 * ((pfn >> pageblock_order) & 1);
}

int get_pfnblock_migratetype(const struct page *, unsigned long pfn)
{
	unsigned long *word = pageblock_word(pfn);
	if (!word)
		return MIGRATE_UNMOVABLE;
	return (int)((__atomic_load_n(word, __ATOMIC_RELAXED) >> pageblock_type_shift(pfn)) & 7);
}

// Replaces bits under mask with value by compare-and-exchange, so that the
// other block's bits and the skip hints survive concurrent updates.
static void pageblock_word_update(unsigned long pfn, unsigned long mask, unsigned long value)
{
	unsigned long *word = pageblock_word(pfn);
	if (!word)
		return;
	unsigned long old = __atomic_load_n(word, __ATOMIC_RELAXED);
	while (!__atomic_compare_exchange_n(word, &old, (old & ~mask) | value, false,
	                                    __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
	}
}

void set_pfnblock_migratetype(struct page *, unsigned long pfn, int type)
{
	if (mobility_grouping_off && type < MIGRATE_PCPTYPES)
		type = MIGRATE_UNMOVABLE;
	unsigned shift = pageblock_type_shift(pfn);
	pageblock_word_update(pfn, 7UL << shift, (unsigned long)type << shift);
}

bool get_pageblock_skip(const struct page *page)
{
	unsigned long pfn = page_to_pfn(page);
	unsigned long *word = pageblock_word(pfn);
	if (!word)
		return false;
	return (__atomic_load_n(word, __ATOMIC_RELAXED) >> (pageblock_type_shift(pfn) - 1)) & 1;
}

void set_pageblock_skip(struct page *page, bool skip)
{
	unsigned long pfn = page_to_pfn(page);
	unsigned bit = pageblock_type_shift(pfn) - 1;
	pageblock_word_update(pfn, 1UL << bit, (unsigned long)skip << bit);
}

void adjust_managed_page_count(struct page *page, long count)
{
	spin_lock(&managed_page_count_lock);
	page_zone(page)->managed_pages += count;
	totalram_pages += count;
	spin_unlock(&managed_page_count_lock);
}

struct page *virt_to_page(const void *addr)
{
	return pfn_to_page(virt_to_pfn(addr));
}

phys_addr_t page_to_phys(const struct page *page)
{
	return PFN_PHYS(page_to_pfn(page));
}

}
