// Page flags: bits 0-23 of a page descriptor's flags word. The names are the
// ones "%pGp" prints (table in mm/debug.cpp).
#pragma once

#include <zorva/types.h>

enum pageflags {
	PG_locked = 0,
	PG_error = 1,
	PG_referenced = 2,
	PG_uptodate = 3,
	PG_dirty = 4,
	PG_lru = 5,
	PG_active = 6,
	PG_waiters = 7,
	PG_slab = 8,
	PG_owner_priv_1 = 9,
	PG_arch_1 = 10,
	PG_reserved = 11,
	PG_private = 12,
	PG_private_2 = 13,
	PG_writeback = 14,
	PG_head = 15,
	PG_mappedtodisk = 16,
	PG_reclaim = 17,
	PG_swapbacked = 18,
	PG_unevictable = 19,
	PG_mlocked = 20,
	PG_hwpoison = 21,
	PG_young = 22,
	PG_idle = 23,
	__NR_PAGEFLAGS = 24,
	// Bit 13 of the first tail page of a compound page: mapped both whole
	// and by base pages.
	PG_double_map = PG_private_2,
};

// Tested when a page is freed: none of these may be set.
#define PAGE_FLAGS_CHECK_AT_FREE 0x187961UL
// Tested when a page is handed out, and cleared when it is freed (all flag
// bits except hwpoison).
#define PAGE_FLAGS_CHECK_AT_PREP 0xdfffffUL
