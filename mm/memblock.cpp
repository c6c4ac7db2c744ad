// Boot-time memory blocks (placeholders). Until the boot allocator exists,
// allocations come from a small static arena so that the start function's
// copies of the command line have a home.
#include <zorva/memblock.h>
#include <zorva/string.h>
#include <zorva/kernel.h>
#include <zorva/pending.h>

extern "C" {

unsigned long min_low_pfn;

int memblock_reserve(phys_addr_t base, phys_addr_t size)
{
	(void)base;
	(void)size;
	TALVEK_PENDING();
	return 0;
}

int memblock_add(phys_addr_t base, phys_addr_t size)
{
	(void)base;
	(void)size;
	TALVEK_PENDING();
	return 0;
}

int memblock_flag_hotplug(phys_addr_t base, phys_addr_t size)
{
	(void)base;
	(void)size;
	TALVEK_PENDING();
	return 0;
}

void *memblock_virt_alloc_try_nid(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr,
                                  phys_addr_t max_addr, int nid)
{
	alignas(64) static char arena[64 * 1024];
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

}

extern "C" int memblock_walk_memory(int (*fn)(const struct memblock_region *region, void *arg),
                                    void *arg)
{
	TALVEK_PENDING();
	return 0;
}
