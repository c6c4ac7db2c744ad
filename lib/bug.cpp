// BUG and WARN reports: the trap handler asks what the trap site is; the bug
// tables of the image and of the loaded modules say where it is in the
// source and whether it is a warning.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/sched.h>
#include <zorva/bug.h>
#include <zorva/taint.h>
#include <zorva/module.h>
#include <zorva/elf.h>
#include <zorva/list.h>
#include <zorva/debug_locks.h>

namespace {

// Modules with a bug table. Changed under the module mutex; read with
// preemption disabled (the scheduler flavour of RCU), so a trap can be looked
// up while a module comes or goes.
LIST_HEAD(module_bug_list);

unsigned long bug_addr(const struct bug_entry *bug)
{
	return (unsigned long)bug + bug->bug_addr_disp;
}

const char *bug_file(const struct bug_entry *bug)
{
	return (const char *)bug + bug->file_disp;
}

struct bug_entry *module_find_bug(unsigned long addr)
{
	struct bug_entry *found = nullptr;

	preempt_disable();
	for (struct list_head *pos = __atomic_load_n(&module_bug_list.next, __ATOMIC_ACQUIRE);
	     pos != &module_bug_list && !found;
	     pos = __atomic_load_n(&pos->next, __ATOMIC_ACQUIRE)) {
		struct module *mod = container_of(pos, struct module, bug_list);
		for (unsigned int i = 0; i < mod->num_bugs; i++) {
			if (bug_addr(&mod->bug_table[i]) == addr) {
				found = &mod->bug_table[i];
				break;
			}
		}
	}
	preempt_enable();
	return found;
}

// The message of a WARN with a format, formatted when the site fires and
// printed inside its report. Per-CPU areas do not exist yet: CPU 0's.
struct warn_message {
	bool valid;
	char text[256];
};
warn_message warn_message_cpu0;

warn_message *this_cpu_warn_message(void) { return &warn_message_cpu0; }

void warn_report(const char *file, int line, unsigned long addr, unsigned int taint,
                 struct pt_regs *regs, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	warn_slowpath_report(file, line, (void *)addr, taint, regs, fmt, fmt ? &args : nullptr);
	va_end(args);
}

} // namespace

extern "C" {

void __warn_printk(const char *fmt, ...)
{
	warn_message *msg = this_cpu_warn_message();
	va_list args;

	va_start(args, fmt);
	vsnprintf(msg->text, sizeof(msg->text), fmt, args);
	va_end(args);
	msg->valid = true;
}

const struct bug_entry *bug_table_find(unsigned long addr)
{
	// The linker's bounds of the table, compared as addresses.
	size_t count = ((unsigned long)__stop___bug_table - (unsigned long)__start___bug_table) /
	               sizeof(struct bug_entry);
	for (size_t i = 0; i < count; i++) {
		const struct bug_entry *bug = &__start___bug_table[i];
		if (bug_addr(bug) == addr)
			return bug;
	}
	return module_find_bug(addr);
}

enum bug_trap_type bug_handle_trap(unsigned long addr, struct pt_regs *regs)
{
	if (!arm64_bug_address_valid(addr))
		return BUG_TRAP_TYPE_NONE;

	// The message a WARN formatted belongs to this trap only.
	warn_message *msg = this_cpu_warn_message();
	bool have_msg = msg->valid;
	msg->valid = false;

	// The table lives in writable data: the done bit is set at run time.
	struct bug_entry *bug = const_cast<struct bug_entry *>(bug_table_find(addr));
	if (!bug) {
		printk(KERN_DEFAULT "------------[ cut here ]------------\n");
		printk(KERN_CRIT "Kernel BUG at %p [verbose debug info unavailable]\n", (void *)addr);
		return BUG_TRAP_TYPE_BUG;
	}

	const char *file = bug_file(bug);
	unsigned int line = bug->line;
	u16 flags = READ_ONCE(bug->flags);

	if ((flags & BUGFLAG_WARNING) && (flags & BUGFLAG_ONCE)) {
		if (flags & BUGFLAG_DONE)
			return BUG_TRAP_TYPE_WARN;
		// The only writer of the bit; two CPUs hitting the site together
		// may both report it.
		WRITE_ONCE(bug->flags, flags | BUGFLAG_DONE);
	}

	if (flags & BUGFLAG_WARNING) {
		if (have_msg)
			warn_report(file, line, addr, BUG_GET_TAINT(bug), regs, "%s", msg->text);
		else
			warn_report(file, line, addr, BUG_GET_TAINT(bug), regs, nullptr);
		return BUG_TRAP_TYPE_WARN;
	}

	printk(KERN_DEFAULT "------------[ cut here ]------------\n");
	printk(KERN_CRIT "kernel BUG at %s:%u!\n", file, line);
	return BUG_TRAP_TYPE_BUG;
}

void module_bug_attach(const Elf64_Ehdr *hdr, const Elf64_Shdr *sechdrs, struct module *mod)
{
	const char *secstrings = (const char *)hdr + sechdrs[hdr->e_shstrndx].sh_offset;

	if (debug_locks)
		WARN_ON(!module_mutex_is_held());

	mod->bug_table = nullptr;
	mod->num_bugs = 0;
	for (unsigned int i = 1; i < hdr->e_shnum; i++) {
		if (strcmp(secstrings + sechdrs[i].sh_name, "__bug_table"))
			continue;
		mod->bug_table = (struct bug_entry *)sechdrs[i].sh_addr;
		mod->num_bugs = sechdrs[i].sh_size / sizeof(struct bug_entry);
		break;
	}

	// Published at the head of the list for readers that take no lock.
	struct list_head *next = module_bug_list.next;
	mod->bug_list.next = next;
	mod->bug_list.prev = &module_bug_list;
	__atomic_store_n(&module_bug_list.next, &mod->bug_list, __ATOMIC_RELEASE);
	next->prev = &mod->bug_list;
}

void module_bug_detach(struct module *mod)
{
	if (debug_locks)
		WARN_ON(!module_mutex_is_held());

	// Readers may still be on the entry: keep its forward link.
	struct list_head *entry = &mod->bug_list;
	entry->next->prev = entry->prev;
	WRITE_ONCE(entry->prev->next, entry->next);
	entry->prev = LIST_POISON2;
}

}
