// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/debugobjects.h>

extern "C" {

void debug_objects_early_setup(void)
{
	TALVEK_PENDING();
}

void debug_objects_cache_setup(void)
{
	TALVEK_PENDING();
}

}

extern "C" void debug_check_no_obj_freed(const void *address, unsigned long size)
{
	TALVEK_PENDING();
}
