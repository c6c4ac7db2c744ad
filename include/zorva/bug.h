// Assertions. A WARN prints its report and continues; a BUG ends the
// current context. (Interim: direct calls; the trap-based sites with the bug
// table replace them.)
#pragma once

#include <zorva/compiler.h>
#include <zorva/printk.h>

__BEGIN_C
void __warn(const char *file, int line, void *caller);
__printf(5, 6) void __warn_printk_report(const char *file, int line, void *caller, unsigned taint,
                                         const char *fmt, ...);
__noreturn void __bug(const char *file, int line);
void dump_stack(void);
__END_C

#define WARN(condition, fmt, ...)                                              \
	({                                                                         \
		int __ret_warn_on = !!(condition);                                     \
		if (unlikely(__ret_warn_on))                                           \
			__warn_printk_report(__FILE__, __LINE__, __builtin_return_address(0), \
			                     9, fmt, ##__VA_ARGS__);                       \
		unlikely(__ret_warn_on);                                               \
	})

#define WARN_ON(condition)                                                     \
	({                                                                         \
		int __ret_warn_on = !!(condition);                                     \
		if (unlikely(__ret_warn_on))                                           \
			__warn(__FILE__, __LINE__, __builtin_return_address(0));           \
		unlikely(__ret_warn_on);                                               \
	})

#define WARN_ONCE(condition, fmt, ...)                                         \
	({                                                                         \
		static bool __warned;                                                  \
		int __ret_warn_once = !!(condition);                                   \
		if (unlikely(__ret_warn_once && !__warned)) {                          \
			__warned = true;                                                   \
			WARN(1, fmt, ##__VA_ARGS__);                                       \
		}                                                                      \
		unlikely(__ret_warn_once);                                             \
	})

#define WARN_ON_ONCE(condition)                                                \
	({                                                                         \
		static bool __warned;                                                  \
		int __ret_warn_once = !!(condition);                                   \
		if (unlikely(__ret_warn_once && !__warned)) {                          \
			__warned = true;                                                   \
			__warn(__FILE__, __LINE__, __builtin_return_address(0));           \
		}                                                                      \
		unlikely(__ret_warn_once);                                             \
	})

#define BUG() __bug(__FILE__, __LINE__)
#define BUG_ON(condition)                                                      \
	do {                                                                       \
		if (unlikely(condition))                                               \
			BUG();                                                             \
	} while (0)
