// The kernel's exception table: sorted once at boot, then searched for the
// fixup of every kernel-mode fault.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/extable.h>
#include <zorva/module.h>
#include <zorva/start.h>

namespace {
// The linker's bounds of the table, compared as addresses (they are the ends
// of one section, not of one C++ array).
size_t kernel_extable_count(void)
{
	return ((unsigned long)__stop___ex_table - (unsigned long)__start___ex_table) /
	       sizeof(struct exception_table_entry);
}
} // namespace

extern "C" {

void sort_kernel_extable(void)
{
	size_t count = kernel_extable_count();
	if (count) {
		printk(KERN_NOTICE "Sorting __ex_table...\n");
		extable_sort(__start___ex_table, __start___ex_table + count);
	}
}

const struct exception_table_entry *exception_table_lookup(unsigned long addr)
{
	const struct exception_table_entry *e =
		extable_search(__start___ex_table, kernel_extable_count(), addr);
	if (!e)
		e = search_module_extables(addr);
	return e;
}

}
