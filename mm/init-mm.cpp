// The kernel's own address space. Its counts start above zero so that the
// lazy grabs of kernel threads never free it.
#include <zorva/mm_types.h>
#include <zorva/rwsem.h>
#include <asm/pgtable.h>

struct mm_struct init_mm = {
	.area_tree = {nullptr},
	.pgd = swapper_pg_dir,
	.user_count = {2},
	.record_count = {1},
	.page_table_lock = __SPIN_LOCK_UNLOCKED(init_mm.page_table_lock),
	.mmap_sem = __RWSEM_INITIALIZER(init_mm.mmap_sem),
	.mmlist = {&init_mm.mmlist, &init_mm.mmlist},
	.cpu_bitmap = {},
};
