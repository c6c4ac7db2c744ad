// CPU masks from boot memory, for start-up code that runs before the heap.
#include <zorva/cpumask.h>
#include <zorva/init.h>
#include <zorva/memblock.h>
#include <asm/memory.h>

extern "C" __init void boot_cpumask_alloc(cpumask_var_t *mask)
{
	// Zeroed; boot memory panics rather than fail.
	*mask = (cpumask_var_t)memblock_virt_alloc_try_nid(cpumask_size(), 0, 0,
	                                                   BOOTMEM_ALLOC_ACCESSIBLE, NUMA_NO_NODE);
}

extern "C" __init void boot_cpumask_free(cpumask_var_t mask)
{
	__memblock_free_early(__pa(mask), cpumask_size());
}
