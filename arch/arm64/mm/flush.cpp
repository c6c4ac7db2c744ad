// Instruction-cache synchronisation of code written through a data mapping,
// and the lazy data-cache maintenance of pages the kernel writes.
#include <zorva/types.h>
#include <zorva/mmzone.h>
#include <asm/cacheflush.h>
#include <asm/cpufeature.h>

extern "C" void arm64_sync_icache_aliases(void *addr, unsigned long len)
{
	unsigned long start = (unsigned long)addr;

	if (arm64_icache_flags & (1UL << ICACHE_POLICY_ALIASING)) {
		// An aliasing instruction cache may hold the code under another
		// virtual address: only a whole-cache invalidation reaches it.
		arm64_dcache_clean_pou(addr, len);
		__asm__ __volatile__("ic ialluis\n\tdsb ish" ::: "memory");
	} else {
		flush_icache_range(start, start + len);
	}
}

extern "C" void flush_dcache_page(struct page *page)
{
	if (PageFlag(page, (enum pageflags)PG_dcache_clean))
		ClearPageFlag(page, (enum pageflags)PG_dcache_clean);
}
