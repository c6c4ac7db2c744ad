// Boot-time memory blocks (placeholders). Until the boot allocator exists,
// allocations come from a static arena: 1 MiB, enough for the start
// function's copies of the command line and for the live device tree built
// from the boot blob. The placeholders also keep their last calls, so that
// the code calling them can be tested before boot memory exists.
#include <zorva/memblock.h>
#include <zorva/string.h>
#include <zorva/kernel.h>
#include <zorva/pending.h>

extern "C" {

unsigned long min_low_pfn;

struct memblock_placeholder_call memblock_placeholder_calls[MEMBLOCK_PLACEHOLDER_CALLS];
unsigned int memblock_placeholder_ncalls;

static void record_call(const char *op, phys_addr_t base, phys_addr_t size)
{
	struct memblock_placeholder_call *c =
		&memblock_placeholder_calls[memblock_placeholder_ncalls++ % MEMBLOCK_PLACEHOLDER_CALLS];
	c->op = op;
	c->base = base;
	c->size = size;
}

int memblock_reserve(phys_addr_t base, phys_addr_t size)
{
	TALVEK_PENDING();
	record_call("reserve", base, size);
	return 0;
}

int memblock_add(phys_addr_t base, phys_addr_t size)
{
	TALVEK_PENDING();
	record_call("add", base, size);
	return 0;
}

int memblock_remove_region(phys_addr_t base, phys_addr_t size)
{
	TALVEK_PENDING();
	record_call("remove", base, size);
	return 0;
}

int memblock_flag_hotplug(phys_addr_t base, phys_addr_t size)
{
	TALVEK_PENDING();
	record_call("hotplug", base, size);
	return 0;
}

void *memblock_virt_alloc_try_nid(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr,
                                  phys_addr_t max_addr, int nid)
{
	alignas(64) static char arena[1024 * 1024];
	static size_t used;
	(void)min_addr;
	(void)max_addr;
	(void)nid;
	TALVEK_PENDING();
	if (!align)
		align = 64;
	size_t start = ALIGN(used, (size_t)align);
	if (start + size > sizeof(arena))
		return nullptr;
	used = start + size;
	memset(arena + start, 0, size);
	return arena + start;
}

void __memblock_free_early(phys_addr_t base, phys_addr_t size)
{
	TALVEK_PENDING();
}

}

extern "C" int memblock_walk_memory(int (*fn)(const struct memblock_region *region, void *arg),
                                    void *arg)
{
	TALVEK_PENDING();
	return 0;
}
