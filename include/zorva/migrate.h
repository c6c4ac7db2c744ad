// Page migration: moving the contents of pages to other pages.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

struct page;
struct list_head;

// How hard a migration may wait.
enum migrate_mode {
	MIGRATE_ASYNC,
	MIGRATE_SYNC_LIGHT,
	MIGRATE_SYNC,
};

// Why pages are migrated (shown by the migration trace event).
enum migrate_reason {
	MR_COMPACTION,
	MR_MEMORY_FAILURE,
	MR_MEMORY_HOTPLUG,
	MR_SYSCALL,
	MR_MEMPOLICY_MBIND,
	MR_NUMA_MISPLACED,
	MR_CMA,
};

// The target page for an old page (null: none), and its release when
// unused.
typedef struct page *(*migrate_target_alloc_t)(struct page *old, unsigned long private_word,
                                               int **result);
typedef void (*migrate_target_free_t)(struct page *page, unsigned long private_word);

__BEGIN_C
// Migrates the pages of the list; the number not moved, or -ENOMEM. The
// pages left on the list go back with migrate_putback_list.
int migrate_page_list(struct list_head *list, migrate_target_alloc_t alloc, migrate_target_free_t release,
                      unsigned long private_word, enum migrate_mode mode, int reason);
void migrate_putback_list(struct list_head *list);
// Drains every CPU's LRU add batches before a migration; 0.
int migrate_prep_all(void);
__END_C
