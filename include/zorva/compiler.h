// Compiler attributes and helpers used across the kernel.
#pragma once

#ifndef __section
#define __section(s) __attribute__((__section__(s)))
#endif
#ifndef __used
#define __used __attribute__((__used__))
#endif
#ifndef __aligned
#define __aligned(x) __attribute__((__aligned__(x)))
#endif
#ifndef __packed
#define __packed __attribute__((__packed__))
#endif
#ifndef __weak
#define __weak __attribute__((__weak__))
#endif
#ifndef __noreturn
#define __noreturn __attribute__((__noreturn__))
#endif
#ifndef __printf
#define __printf(a, b) __attribute__((__format__(printf, a, b)))
#endif
#ifndef __scanf
#define __scanf(a, b) __attribute__((__format__(scanf, a, b)))
#endif
#ifndef __always_inline
#define __always_inline inline __attribute__((__always_inline__))
#endif
#ifndef noinline
#define noinline __attribute__((__noinline__))
#endif
#ifndef __maybe_unused
#define __maybe_unused __attribute__((__unused__))
#endif
#ifndef __must_check
#define __must_check __attribute__((__warn_unused_result__))
#endif
#ifndef __pure
#define __pure __attribute__((__pure__))
#endif
// Lock rules the compiler checks (clang's -Wthread-safety): a lock type is
// a capability, lock functions acquire and release it, fields name the lock
// that guards them and helpers the lock their caller holds. Other compilers
// (the host tests' g++) see nothing. __no_lock_analysis exempts a function
// body whose locking the analysis cannot follow (it still sees the
// function's own acquire/release declarations).
#if defined(__clang__)
#define __capability(name) __attribute__((capability(name)))
#define __acquires(...) __attribute__((acquire_capability(__VA_ARGS__)))
#define __releases(...) __attribute__((release_capability(__VA_ARGS__)))
#define __cond_acquires(ret, ...) __attribute__((try_acquire_capability(ret, __VA_ARGS__)))
#define __must_hold(...) __attribute__((requires_capability(__VA_ARGS__)))
#define __guarded_by(lock) __attribute__((guarded_by(lock)))
#define __pt_guarded_by(lock) __attribute__((pt_guarded_by(lock)))
#define __no_lock_analysis __attribute__((no_thread_safety_analysis))
#else
#define __capability(name)
#define __acquires(...)
#define __releases(...)
#define __cond_acquires(ret, ...)
#define __must_hold(...)
#define __guarded_by(lock)
#define __pt_guarded_by(lock)
#define __no_lock_analysis
#endif
// Pointers into user memory and per-CPU pointers: marks for the reader
// (no checker uses them).
#define __user
#define __percpu
#define __noinstr __attribute__((__no_instrument_function__))
#define __nostackprotector __attribute__((__no_stack_protector__))

#ifndef likely
#define likely(x) __builtin_expect(!!(x), 1)
#endif
#ifndef unlikely
#define unlikely(x) __builtin_expect(!!(x), 0)
#endif

#define barrier() __asm__ __volatile__("" ::: "memory")

#define READ_ONCE(x) (*(const volatile __typeof__(x) *)&(x))
#define WRITE_ONCE(x, val)                                   \
	do {                                                     \
		*(volatile __typeof__(x) *)&(x) = (val);             \
	} while (0)

#define __stringify_1(x...) #x
#define __stringify(x...) __stringify_1(x)
#define __concat_1(a, b) a##b
#define __concat(a, b) __concat_1(a, b)
#define __unique_id(prefix) __concat(prefix, __COUNTER__)

// Sections. Code that runs only at boot lives in the init text and is freed
// once the first user program starts; code that runs with the MMU off or while
// translation changes lives in the identity-mapped text.
#define __init __section(".init.text") __attribute__((__cold__))
#define __initdata __section(".init.data")
#define __initconst __section(".init.rodata")
#define __idmap_text __section(".idmap.text")
#define __lock_text __section(".spinlock.text")
// The interrupt controllers' root handlers: the interrupt-entry text.
#define __irq_entry __section(".irqentry.text")
// The scheduler's switching and sleeping functions: a return address inside
// identifies a task stopped in the scheduler.
#define __sched __section(".sched.text")
// The idle loop's waits: a PC inside identifies an idle CPU.
#define __cpuidle __section(".cpuidle.text")
#define __read_mostly __section(".data.read_mostly")
// Zero-initialised data that the boot does not clear: its users clear what
// they hand out (large arenas, so that the start-up does not pay for them).
#ifdef TALVEK_HOST
#define __noclear
#else
#define __noclear __section(".noclear")
#endif

#ifdef __cplusplus
#define __BEGIN_C extern "C" {
#define __END_C }
#else
#define __BEGIN_C
#define __END_C
#endif
