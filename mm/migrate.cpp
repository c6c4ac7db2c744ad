// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/migrate.h>

extern "C" {

int migrate_page_list(struct list_head *list, migrate_target_alloc_t alloc, migrate_target_free_t release,
                      unsigned long private_word, enum migrate_mode mode, int reason)
{
	TALVEK_PENDING();
	return 0;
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
