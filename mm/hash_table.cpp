// Large boot-time hash tables: one bucket per 2^scale bytes of memory (a
// little less above 64 GiB), bounded, and halved until it can be allocated.
#include <zorva/boot_hash_table.h>
#include <zorva/memblock.h>
#include <zorva/vmalloc.h>
#include <zorva/kmemleak.h>
#include <zorva/kstrtox.h>
#include <zorva/log2.h>
#include <zorva/bitops.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/panic.h>
#include <zorva/bug.h>
#include <zorva/kernel.h>
#include <asm/pgtable.h>
#include "internal.h"

namespace {

// Above this much memory every fourfold increase adds one doubling of the
// bytes per bucket, so that tables grow more slowly than memory.
constexpr unsigned long kAdaptScalePages = 1UL << 20; // 64 GiB
constexpr unsigned long kMaxEntries = 1UL << 31;

unsigned long round_up_pages(unsigned long pages, unsigned long multiple)
{
	return (pages + multiple - 1) / multiple * multiple;
}

} // namespace

extern "C" {

int hashdist = 1;

static int __init hashdist_setup(char *value)
{
	if (!value)
		return 0;
	hashdist = (int)simple_strtoul(value, &value, 0);
	return 1;
}

void *__init boot_hash_table_alloc(const char *name, unsigned long bucketsize,
                                   unsigned long numentries, int scale, int flags,
                                   unsigned int *shift, unsigned int *mask,
                                   unsigned long low_limit, unsigned long high_limit)
{
	if (!numentries) {
		// 1 MiB granules of kernel memory.
		numentries = round_up_pages(boot_kernel_pages, 16);
		if (!high_limit)
			for (unsigned long adapt = kAdaptScalePages; adapt < numentries; adapt <<= 2)
				scale++;
		if (scale > PAGE_SHIFT)
			numentries >>= (scale - PAGE_SHIFT);
		else
			numentries <<= (PAGE_SHIFT - scale);

		if (flags & HT_SMALL_OK) {
			WARN_ON(!(flags & HT_BOOT_MEMORY));
			if (!(numentries >> *shift))
				numentries = 1UL << *shift;
		} else if (numentries * bucketsize < PAGE_SIZE) {
			// At least one page of buckets.
			numentries = PAGE_SIZE / bucketsize;
		}
	}
	numentries = roundup_pow_of_two(numentries);

	// At most a sixteenth of memory, unless the caller gives a limit.
	unsigned long long max = high_limit;
	if (!max)
		max = ((unsigned long long)boot_all_pages << PAGE_SHIFT) / 16 / bucketsize;
	max = min(max, (unsigned long long)kMaxEntries);

	if (numentries < low_limit)
		numentries = low_limit;
	if (numentries > max)
		numentries = (unsigned long)max;

	int log2qty = ilog2(numentries);
	gfp_t gfp = (flags & HT_ZEROED) ? GFP_ATOMIC | __GFP_ZERO : GFP_ATOMIC;
	void *table = nullptr;
	unsigned long size;
	do {
		size = bucketsize << log2qty;
		if (flags & HT_BOOT_MEMORY) {
			table = memblock_virt_alloc_try_nid_nopanic(size, 0, 0, BOOTMEM_ALLOC_ACCESSIBLE,
			                                            NUMA_NO_NODE);
		} else if (hashdist) {
			table = __vmalloc(size, gfp, PROT_KERNEL_DATA);
		} else if (size <= (PAGE_SIZE << (MAX_ORDER - 1))) {
			table = alloc_pages_exact(size, gfp);
			if (table)
				kmemleak_alloc(table, size, 1, gfp);
		}
	} while (!table && size > PAGE_SIZE && --log2qty);

	if (!table)
		panic("Failed to allocate %s hash table", name);

	printk(KERN_INFO "%s hash table entries: %ld (order: %d, %lu bytes)\n", name,
	       1L << log2qty, ilog2(size) - PAGE_SHIFT, size);

	if (shift)
		*shift = (unsigned int)log2qty;
	if (mask)
		*mask = (unsigned int)((1UL << log2qty) - 1);
	return table;
}

}

__setup("hashdist=", hashdist_setup);
