// Committed memory: the pages that private writable mappings may need,
// charged when a mapping is made and returned when it goes, under the
// overcommit policy (guess, always, never).
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/mm.h>

#include <zorva/mmzone.h>
#include <zorva/mm_memory.h>

extern "C" {

atomic_long_t committed_pages;
// The share of RAM that counts towards the limit under OVERCOMMIT_NEVER.
int sysctl_overcommit_ratio = 50;

int vm_commit_charge(unsigned long pages)
{
	if (!pages)
		return 0;
	long committed = atomic_long_add_return((long)pages, &committed_pages);
	switch (sysctl_overcommit_memory) {
	case OVERCOMMIT_ALWAYS:
		return 0;
	case OVERCOMMIT_GUESS:
		// One request may not ask for more than all of memory.
		if (pages <= totalram_pages)
			return 0;
		break;
	default:
		if ((unsigned long)committed <= totalram_pages * (unsigned long)sysctl_overcommit_ratio / 100)
			return 0;
		break;
	}
	atomic_long_sub((long)pages, &committed_pages);
	return -ENOMEM;
}

void vm_commit_uncharge(unsigned long pages)
{
	if (pages)
		atomic_long_sub((long)pages, &committed_pages);
}

}
