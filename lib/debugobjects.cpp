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

// Until the object debugger exists nothing is tracked, so nothing is found
// misused.
extern "C" {

void debug_object_init(void *addr, const struct debug_obj_descr *descr)
{
	TALVEK_PENDING();
}

void debug_object_init_on_stack(void *addr, const struct debug_obj_descr *descr)
{
	TALVEK_PENDING();
}

int debug_object_activate(void *addr, const struct debug_obj_descr *descr)
{
	TALVEK_PENDING();
	return 0;
}

void debug_object_deactivate(void *addr, const struct debug_obj_descr *descr)
{
	TALVEK_PENDING();
}

void debug_object_destroy(void *addr, const struct debug_obj_descr *descr)
{
	TALVEK_PENDING();
}

void debug_object_free(void *addr, const struct debug_obj_descr *descr)
{
	TALVEK_PENDING();
}

}
