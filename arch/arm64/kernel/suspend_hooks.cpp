// What CPU suspend needs set up at boot: the stash in which each CPU leaves
// its sleep record (one slot per MPIDR hash index) and the hook that puts the
// debug state back after a resume.
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/slab.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <asm/setup.h>
#include <asm/suspend.h>

extern "C" {

void **arm64_sleep_records_by_cpu;
int (*arm64_suspend_debug_restorer)(unsigned int cpu);

void arm64_set_suspend_debug_restorer(int (*restorer)(unsigned int cpu))
{
	if (WARN_ON(arm64_suspend_debug_restorer))
		return;
	arm64_suspend_debug_restorer = restorer;
}

}

static int __init arm64_sleep_stash_setup(void)
{
	arm64_sleep_records_by_cpu =
		(void **)kzalloc(sizeof(void *) << mpidr_hash.bits, GFP_KERNEL);
	if (WARN_ON(!arm64_sleep_records_by_cpu))
		return -ENOMEM;
	return 0;
}
early_initcall(arm64_sleep_stash_setup);
