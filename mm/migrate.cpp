// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/migrate.h>

extern "C" {

// Nothing can be moved yet: every page stays on the list, not migrated.
int migrate_page_list(struct list_head *list, migrate_target_alloc_t alloc, migrate_target_free_t release,
                      unsigned long private_word, enum migrate_mode mode, int reason)
{
	TALVEK_PENDING();
	int left = 0;
	for (struct list_head *p = list->next; p != list; p = p->next)
		left++;
	return left;
}

void migrate_putback_list(struct list_head *list)
{
	TALVEK_PENDING();
}

int migrate_prep_all(void)
{
	TALVEK_PENDING();
	return 0;
}

}
