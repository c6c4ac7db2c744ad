// The kernel's own address space.
#include <zorva/mm_types.h>
#include <zorva/rwsem.h>
#include <asm/pgtable.h>


struct mm_struct init_mm = {
	.pgd = swapper_pg_dir,
	.cpu_bitmap = {},
	.mmap_sem = __RWSEM_INITIALIZER(init_mm.mmap_sem),
	.page_table_lock = __SPIN_LOCK_UNLOCKED(init_mm.page_table_lock),
};
