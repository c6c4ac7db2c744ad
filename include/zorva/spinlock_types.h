// The spinlock and reader-writer spinlock records and their static
// initialisers. Every lock carries, besides its lock word, the owner fields
// and magic number its debug checks test, and the validator map that names
// its class.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/lockdep.h>
#include <asm/spinlock.h>

struct task_struct;

#define SPINLOCK_MAGIC 0xdead4eadU
#define RWLOCK_MAGIC 0xdeaf1eedU
#define SPINLOCK_OWNER_INIT ((struct task_struct *)-1L)
#define SPINLOCK_OWNER_CPU_NONE 0xffffffffU

typedef struct __capability("spinlock") raw_spinlock {
	arch_spinlock_t raw_lock;
	u32 magic;
	u32 owner_cpu;
	struct task_struct *owner;
	struct lockdep_map dep_map;
} raw_spinlock_t;

// The ordinary spinlock wraps a raw one; its validator name is that of the
// wrapped member ("&(&x)->rlock").
typedef struct __capability("spinlock") spinlock {
	struct raw_spinlock rlock;
} spinlock_t;

typedef struct rwlock {
	arch_rwlock_t raw_lock;
	u32 magic;
	u32 owner_cpu;
	struct task_struct *owner;
	struct lockdep_map dep_map;
} rwlock_t;

// A static lock has no class key yet: the validator keys it by the map's own
// address on first use.
#define __RAW_SPIN_LOCK_UNLOCKED(lockname)                                             \
	{                                                                                  \
		.raw_lock = __ARCH_SPIN_LOCK_UNLOCKED, .magic = SPINLOCK_MAGIC,                \
		.owner_cpu = SPINLOCK_OWNER_CPU_NONE, .owner = SPINLOCK_OWNER_INIT,            \
		.dep_map = STATIC_LOCKDEP_MAP_INIT(#lockname, nullptr)                         \
	}
#define __SPIN_LOCK_UNLOCKED(lockname) {.rlock = __RAW_SPIN_LOCK_UNLOCKED(lockname)}
#define __RW_LOCK_UNLOCKED(lockname)                                                   \
	{                                                                                  \
		.raw_lock = __ARCH_RW_LOCK_UNLOCKED, .magic = RWLOCK_MAGIC,                    \
		.owner_cpu = SPINLOCK_OWNER_CPU_NONE, .owner = SPINLOCK_OWNER_INIT,            \
		.dep_map = STATIC_LOCKDEP_MAP_INIT(#lockname, nullptr)                         \
	}

#define DEFINE_RAW_SPINLOCK(x) raw_spinlock_t x = __RAW_SPIN_LOCK_UNLOCKED(x)
#define DEFINE_SPINLOCK(x) spinlock_t x = __SPIN_LOCK_UNLOCKED(x)
#define DEFINE_RWLOCK(x) rwlock_t x = __RW_LOCK_UNLOCKED(x)
