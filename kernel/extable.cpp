// The kernel's exception table (sorted once at boot, then searched for the
// fixup of every kernel-mode fault) and the kernel-text lookup.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/extable.h>
#include <zorva/module.h>
#include <zorva/start.h>
#include <zorva/init.h>


namespace {

bool in_range(unsigned long addr, const char *start, const char *end)
{
	return addr >= (unsigned long)start && addr < (unsigned long)end;
}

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

bool addr_is_core_text(unsigned long addr)
{
	return in_range(addr, _stext, _etext) ||
	       (in_range(addr, _sinittext, _einittext) && kernel_state < KERNEL_STATE_RUNNING);
}

bool addr_is_kernel_text(unsigned long addr)
{
	return addr_is_core_text(addr) || module_covers_text_address(addr);
}

bool addr_is_any_kernel_text(unsigned long addr)
{
	return addr_is_kernel_text(addr) || in_range(addr, _sinittext, _einittext);
}

}

extern "C" {

bool addr_is_core_data(unsigned long addr) { return in_range(addr, _sdata, _edata); }

bool code_ptr_is_kernel_text(unsigned long addr)
{
	return addr_is_core_text(addr) || module_covers_text_address(addr);
}

}
