// Top-level tables of user address spaces: 64 entries (512 bytes) each,
// from a slab cache of their own.
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/slab.h>
#include <zorva/gfp.h>
#include <zorva/mm_types.h>
#include <asm/pgtable.h>

namespace {

constexpr size_t kPgdSize = PTRS_PER_PGD * sizeof(u64);
struct kmem_cache *pgd_cache;

} // namespace

extern "C" {

u64 *arm64_pgd_alloc(struct mm_struct *)
{
	return (u64 *)kmem_cache_alloc(pgd_cache, GFP_KERNEL | __GFP_ZERO);
}

void arm64_pgd_free(struct mm_struct *, u64 *pgd)
{
	kmem_cache_free(pgd_cache, pgd);
}

void __init arm64_pgd_cache_setup(void)
{
	// The table base must be aligned to the table's size.
	pgd_cache = kmem_cache_create("pgd_cache", kPgdSize, kPgdSize, SLAB_PANIC, nullptr);
}

}
