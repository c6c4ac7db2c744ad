// The kernel's own address space.
#include <zorva/mm_types.h>
#include <asm/pgtable.h>


struct mm_struct init_mm = {
	.pgd = swapper_pg_dir,
	.cpu_bitmap = {},
	.page_table_lock = __SPIN_LOCK_UNLOCKED(init_mm.page_table_lock),
};
