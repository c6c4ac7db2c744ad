// Assertions. A BUG says the state is unrecoverable: the current context dies.
// A WARN reports and continues. Both compile to one trap instruction, BRK
// #0x800, and a 12-byte entry in the bug table that records the site's source
// file, line and kind; the BRK handler looks the trap address up and prints
// the report (lib/bug.cpp).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/printk.h>
#include <zorva/taint.h>

// One trap site. Displacements are relative to the entry's own address.
struct bug_entry {
	s32 bug_addr_disp;  // trap instruction - entry
	s32 file_disp;      // NUL-terminated source path - entry
	u16 line;
	u16 flags;
};
static_assert(sizeof(struct bug_entry) == 12, "bug table entries are 12 bytes");

#define BUGFLAG_WARNING (1 << 0)
#define BUGFLAG_ONCE (1 << 1)
#define BUGFLAG_DONE (1 << 2)
#define BUGFLAG_TAINT(taint) ((taint) << 8)
#define BUG_GET_TAINT(bug) ((bug)->flags >> 8)

// The BRK immediate of every BUG and WARN site.
#define BUG_BRK_IMM 0x800

// What a trap at a bug-table address is.
enum bug_trap_type {
	BUG_TRAP_TYPE_NONE = 0,
	BUG_TRAP_TYPE_WARN = 1,
	BUG_TRAP_TYPE_BUG = 2,
};

struct pt_regs;
struct module;

__BEGIN_C
enum bug_trap_type bug_handle_trap(unsigned long bug_addr, struct pt_regs *regs);
const struct bug_entry *bug_table_find(unsigned long bug_addr);
// The trap-address check of the architecture: may this address hold a site?
bool arm64_bug_address_valid(unsigned long bug_addr);
// Holds the message of a WARN with a format until the trap prints its report.
__printf(1, 2) void __warn_printk(const char *fmt, ...);
void dump_stack(void);
// The CPU printing a stack dump now (-1: none); dumps of other CPUs wait.
extern int dump_stack_lock;
extern const struct bug_entry __start___bug_table[], __stop___bug_table[];
__END_C

#ifdef TALVEK_HOST
// Host unit tests: a site reports through the test support instead of a
// trap; a BUG aborts the test process.
__BEGIN_C
void host_bug_site(const char *file, int line, unsigned int flags, bool *done);
__END_C
#define __BUG_FLAGS(flags)                                                     \
	do {                                                                       \
		static bool __bug_site_done;                                           \
		host_bug_site(__FILE__, __LINE__, (flags), &__bug_site_done);          \
	} while (0)
#else
// The trap and its table entry. The entry joins the section group of the
// function it sits in ("?"), so that it goes away with a discarded copy of
// an inline function.
#define __BUG_FLAGS(flags)                                                     \
	__asm__ __volatile__("1:	brk	%c3\n"                                   \
	                     "	.pushsection __bug_table, \"aw?\"\n"             \
	                     "	.p2align 2\n"                                    \
	                     "2:	.long	1b - 2b\n"                               \
	                     "	.long	%c0 - 2b\n"                              \
	                     "	.short	%c1\n"                                   \
	                     "	.short	%c2\n"                                   \
	                     "	.popsection\n"                                   \
	                     ::"i"(__FILE__), "i"(__LINE__), "i"(flags), "i"(BUG_BRK_IMM))
#endif

#define BUG()                                                                  \
	do {                                                                       \
		__BUG_FLAGS(0);                                                        \
		__builtin_unreachable();                                               \
	} while (0)

#define BUG_ON(condition)                                                      \
	do {                                                                       \
		if (unlikely(condition))                                               \
			BUG();                                                             \
	} while (0)

#define __WARN_FLAGS(flags) __BUG_FLAGS(BUGFLAG_WARNING | (flags))
#define __WARN() __WARN_FLAGS(BUGFLAG_TAINT(TAINT_WARN))
#define __WARN_ONCE() __WARN_FLAGS(BUGFLAG_ONCE | BUGFLAG_TAINT(TAINT_WARN))

#define WARN_ON(condition)                                                     \
	({                                                                         \
		int __ret_warn_on = !!(condition);                                     \
		if (unlikely(__ret_warn_on))                                           \
			__WARN();                                                          \
		unlikely(__ret_warn_on);                                               \
	})

#define WARN(condition, fmt, ...)                                              \
	({                                                                         \
		int __ret_warn_on = !!(condition);                                     \
		if (unlikely(__ret_warn_on)) {                                         \
			__warn_printk(fmt, ##__VA_ARGS__);                                 \
			__WARN();                                                          \
		}                                                                      \
		unlikely(__ret_warn_on);                                               \
	})

#define WARN_ON_ONCE(condition)                                                \
	({                                                                         \
		int __ret_warn_on = !!(condition);                                     \
		if (unlikely(__ret_warn_on))                                           \
			__WARN_ONCE();                                                     \
		unlikely(__ret_warn_on);                                               \
	})

#define WARN_ONCE(condition, fmt, ...)                                         \
	({                                                                         \
		int __ret_warn_on = !!(condition);                                     \
		if (unlikely(__ret_warn_on)) {                                         \
			__warn_printk(fmt, ##__VA_ARGS__);                                 \
			__WARN_ONCE();                                                     \
		}                                                                      \
		unlikely(__ret_warn_on);                                               \
	})
