// Page references and the LRU lists: pages added through per-CPU batches
// (drained into the node's lists under its LRU lock), taken off the lists
// when their last reference goes.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct page;
struct vm_area_struct;

// Pages a per-CPU add batch holds before it is drained.
#define PAGEVEC_SIZE 15

__BEGIN_C
void get_page(struct page *page);
// Drops a reference; the last one takes the page off its LRU list and frees
// it.
void put_page(struct page *page);
// Adds a new page: active, or unevictable (and mlocked) in a locked area.
void lru_cache_add_active_or_unevictable(struct page *page, struct vm_area_struct *area);
void lru_cache_add(struct page *page);
// Moves this CPU's batch onto the LRU lists.
void lru_add_drain(void);
// Moves an unlocked page from the unevictable list to the active list.
void lru_page_move_evictable(struct page *page);
// The pages on a node's list (tests).
unsigned long lru_list_count(int nid, int lru);
__END_C
