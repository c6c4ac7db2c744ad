// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/mm.h>
#include <zorva/errno.h>

// Until user address spaces exist no user page can be pinned.
extern "C" int get_user_pages_fast(unsigned long start, int nr_pages, int write, struct page **pages)
{
	TALVEK_PENDING();
	return -EFAULT;
}
