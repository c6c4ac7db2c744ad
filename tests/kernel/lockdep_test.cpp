// The lock validator: each report from its own scenario, checked line by
// line (recursive locking, an inversion across two paths, a three-lock
// cycle, the interrupt-state reports for hard and soft interrupts, a
// release of a lock not held, a held lock freed, the invalid-key and depth
// limits), and silence on the correct patterns (nesting annotations,
// recursive reads, nest locks, trylocks, releases from the middle of the
// stack, consistent interrupt use). The validator is reset between cases.
// The exhaustion of the class table needs a boot of its own
// (lockdep_exhaust_test.cpp).
#include "lockdep_report.h"
#include "../../kernel/locking/lockdep_internals.h"
#include <zorva/spinlock.h>
#include <zorva/task.h>
#include <zorva/irq_work.h>
#include <zorva/interrupt.h>
#include <zorva/irqflags.h>
#include <zorva/bottom_half.h>
#include <zorva/slab.h>
#include <zorva/string.h>

namespace {

using lockdep_report::check;
using lockdep_report::run;

// --- contexts ----------------------------------------------------------------------

void (*irq_fn)(void);
volatile bool irq_ran;

void irq_work_fn(struct irq_work *) { irq_fn(); irq_ran = true; }

// Runs fn in a hard interrupt (an IRQ-work interrupt to this CPU).
void in_hardirq(void (*fn)(void))
{
	static struct irq_work work;
	unsigned long flags;

	init_irq_work(&work, irq_work_fn);
	irq_fn = fn;
	irq_ran = false;
	local_irq_save(flags);
	irq_work_queue(&work);
	local_irq_enable();
	for (int i = 0; i < 1000000 && !irq_ran; i++)
		cpu_relax();
	local_irq_restore(flags);
}

void (*softirq_fn)(void);
void tasklet_fn(unsigned long) { softirq_fn(); }

// Runs fn in a softirq (a tasklet run when bottom halves are enabled again).
void in_softirq(void (*fn)(void))
{
	static struct tasklet tasklet;

	tasklet_init(&tasklet, tasklet_fn, 0);
	softirq_fn = fn;
	// The enable runs the tasklet here, in this task, unless ksoftirqd is
	// already awake for earlier work.
	ktest_let_ksoftirqd_run();
	local_bh_disable();
	tasklet_schedule(&tasklet);
	local_bh_enable();
}

// --- recursion and lock order ------------------------------------------------------

DEFINE_RAW_SPINLOCK(ld_aa);

void recursive_locking(struct ktest *t)
{
	run([] {
		raw_spin_lock(&ld_aa);
		// A second acquisition is reported before it would spin forever.
		lock_acquire(&ld_aa.dep_map, 0, 0, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _THIS_IP_);
		raw_spin_unlock(&ld_aa);
	});
	static const char *const want[] = {
		"============================================",
		"WARNING: possible recursive locking detected",
		"$I",
		"--------------------------------------------",
		"$C is trying to acquire lock:",
		" (ld_aa){+.+.}, at: [<~>] ~recursive_locking~",
		"",
		"but task is already holding lock:",
		" (ld_aa){+.+.}, at: [<~>] ~",
		"",
		"other info that might help us debug this:",
		" Possible unsafe locking scenario:",
		"",
		"       CPU0",
		"       ----",
		"  lock(ld_aa);",
		"  lock(ld_aa);",
		"",
		" *** DEADLOCK ***",
		"",
		" May be due to missing lock nesting notation",
		"",
		"1 lock held by $C:",
		" #0:  (ld_aa){+.+.}, at: [<~>] ~",
		"",
		"stack backtrace:",
	};
	check(t, "AA", want, ARRAY_SIZE(want));
	KT_EXPECT(t, !ktest_log::contains("Chain exists"));
	lockdep_reset();
}

DEFINE_RAW_SPINLOCK(ld_abba_a);
DEFINE_RAW_SPINLOCK(ld_abba_b);

noinline void abba_first_path(void)
{
	raw_spin_lock(&ld_abba_a);
	raw_spin_lock(&ld_abba_b);
	raw_spin_unlock(&ld_abba_b);
	raw_spin_unlock(&ld_abba_a);
}

noinline void abba_second_path(void)
{
	raw_spin_lock(&ld_abba_b);
	raw_spin_lock(&ld_abba_a);
	raw_spin_unlock(&ld_abba_a);
	raw_spin_unlock(&ld_abba_b);
}

void lock_inversion(struct ktest *t)
{
	run([] {
		abba_first_path();
		abba_second_path();
	});
	static const char *const want[] = {
		"======================================================",
		"WARNING: possible circular locking dependency detected",
		"$I",
		"------------------------------------------------------",
		"$C is trying to acquire lock:",
		" (ld_abba_a){+.+.}, at: [<~>] ~abba_second_path~",
		"",
		"but task is already holding lock:",
		" (ld_abba_b){+.+.}, at: [<~>] ~abba_second_path~",
		"",
		"which lock already depends on the new lock.",
		"",
		"",
		"the existing dependency chain (in reverse order) is:",
		"",
		"-> #1ld_abba_b:",
		"@trace",
		"",
		"-> #0ld_abba_a:",
		"@trace",
		"",
		"other info that might help us debug this:",
		"",
		" Possible unsafe locking scenario:",
		"",
		"       CPU0                    CPU1",
		"       ----                    ----",
		"  lock(ld_abba_b);",
		"                               lock(ld_abba_a);",
		"                               lock(ld_abba_b);",
		"  lock(ld_abba_a);",
		"",
		" *** DEADLOCK ***",
		"",
		"1 lock held by $C:",
		" #0:  (ld_abba_b){+.+.}, at: [<~>] ~",
		"",
		"stack backtrace:",
	};
	check(t, "ABBA", want, ARRAY_SIZE(want));
	// The earlier edge keeps the trace of the first path.
	KT_EXPECT(t, ktest_log::in_order("-> #1ld_abba_b:", "abba_first_path"));
	KT_EXPECT(t, !ktest_log::contains("Chain exists"));
	lockdep_reset();
}

DEFINE_RAW_SPINLOCK(ld_cyc_a);
DEFINE_RAW_SPINLOCK(ld_cyc_b);
DEFINE_RAW_SPINLOCK(ld_cyc_c);

void three_lock_cycle(struct ktest *t)
{
	run([] {
		raw_spin_lock(&ld_cyc_a);
		raw_spin_lock(&ld_cyc_b);
		raw_spin_lock(&ld_cyc_c);
		raw_spin_unlock(&ld_cyc_c);
		raw_spin_unlock(&ld_cyc_b);
		raw_spin_unlock(&ld_cyc_a);

		raw_spin_lock(&ld_cyc_c);
		raw_spin_lock(&ld_cyc_a);
		raw_spin_unlock(&ld_cyc_a);
		raw_spin_unlock(&ld_cyc_c);
	});
	static const char *const want[] = {
		"WARNING: possible circular locking dependency detected",
		"$I",
		"------------------------------------------------------",
		"$C is trying to acquire lock:",
		" (ld_cyc_a){+.+.}, at: [<~>] ~",
		"",
		"but task is already holding lock:",
		" (ld_cyc_c){+.+.}, at: [<~>] ~",
		"",
		"which lock already depends on the new lock.",
		"",
		"",
		"the existing dependency chain (in reverse order) is:",
		"",
		"-> #2ld_cyc_c:",
		"@trace",
		"",
		"-> #1ld_cyc_b:",
		"@trace",
		"",
		"-> #0ld_cyc_a:",
		"@trace",
		"",
		"other info that might help us debug this:",
		"",
		"Chain exists of:",
		"  ld_cyc_a --> ld_cyc_b --> ld_cyc_c",
		"",
		" Possible unsafe locking scenario:",
		"",
		"       CPU0                    CPU1",
		"       ----                    ----",
		"  lock(ld_cyc_c);",
		"                               lock(ld_cyc_b);",
		"                               lock(ld_cyc_c);",
		"  lock(ld_cyc_a);",
		"",
		" *** DEADLOCK ***",
		"",
		"1 lock held by $C:",
		" #0:  (ld_cyc_c){+.+.}, at: [<~>] ~",
		"",
		"stack backtrace:",
	};
	check(t, "cycle", want, ARRAY_SIZE(want));
	lockdep_reset();
}

// --- interrupt state -----------------------------------------------------------------

// One class used inside an interrupt and with that interrupt enabled, in
// either order: the report names the usage seen first, then the new one.
struct inconsistent_case {
	const char *name;
	raw_spinlock_t *lock;
	bool soft;           // softirq rather than hard interrupt
	bool in_irq_first;   // the interrupt use came first
	const char *usage_line;
	const char *context_line;
	const char *held_line;
	const char *registered_line;
};

DEFINE_RAW_SPINLOCK(ld_hard_in);
DEFINE_RAW_SPINLOCK(ld_hard_on);
DEFINE_RAW_SPINLOCK(ld_soft_in);
DEFINE_RAW_SPINLOCK(ld_soft_on);

raw_spinlock_t *case_lock;
void take_case_lock(void)
{
	raw_spin_lock(case_lock);
	raw_spin_unlock(case_lock);
}

const inconsistent_case inconsistent_cases[] = {
	{"hardirq, interrupt first", &ld_hard_in, false, true, "inconsistent {IN-HARDIRQ-W} -> {HARDIRQ-ON-W} usage.",
	 "$C [HC0[0]:SC0[0]:HE1:SE1] takes:", " (ld_hard_in){?...}, at: [<~>] ~",
	 "{IN-HARDIRQ-W} state was registered at:"},
	{"hardirq, enabled first", &ld_hard_on, false, false, "inconsistent {HARDIRQ-ON-W} -> {IN-HARDIRQ-W} usage.",
	 "$C [HC1[1]:SC0[0]:HE0:SE1] takes:", " (ld_hard_on){?.+.}, at: [<~>] ~",
	 "{HARDIRQ-ON-W} state was registered at:"},
	{"softirq, interrupt first", &ld_soft_in, true, true, "inconsistent {IN-SOFTIRQ-W} -> {SOFTIRQ-ON-W} usage.",
	 "$C [HC0[0]:SC0[0]:HE1:SE1] takes:", " (ld_soft_in){+.?.}, at: [<~>] ~",
	 "{IN-SOFTIRQ-W} state was registered at:"},
	{"softirq, enabled first", &ld_soft_on, true, false, "inconsistent {SOFTIRQ-ON-W} -> {IN-SOFTIRQ-W} usage.",
	 "$C [HC0[0]:SC1[1]:HE1:SE0] takes:", " (ld_soft_on){+.?.}, at: [<~>] ~",
	 "{SOFTIRQ-ON-W} state was registered at:"},
};

void inconsistent_state(struct ktest *t)
{
	for (const inconsistent_case &c : inconsistent_cases) {
		static const inconsistent_case *cur;
		cur = &c;
		case_lock = c.lock;
		run([] {
			auto interrupt = cur->soft ? in_softirq : in_hardirq;
			if (cur->in_irq_first) {
				interrupt(take_case_lock);
				take_case_lock();
			} else {
				take_case_lock();
				interrupt(take_case_lock);
			}
		});
		char lock_line[64];
		snprintf(lock_line, sizeof(lock_line), "  lock(%s);", c.lock->dep_map.name);
		char irq_lock_line[64];
		snprintf(irq_lock_line, sizeof(irq_lock_line), "    lock(%s);", c.lock->dep_map.name);
		const char *const want[] = {
			"================================",
			"WARNING: inconsistent lock state",
			"$I",
			"--------------------------------",
			c.usage_line,
			c.context_line,
			c.held_line,
			c.registered_line,
			"@trace",
			"irq event stamp: ~",
			"hardirqs last  enabled at (~): [<~>] ~",
			"hardirqs last disabled at (~): [<~>] ~",
			"softirqs last  enabled at (~): [<~>] ~",
			"softirqs last disabled at (~): [<~>] ~",
			"",
			"other info that might help us debug this:",
			" Possible unsafe locking scenario:",
			"",
			"       CPU0",
			"       ----",
			lock_line,
			"  <Interrupt>",
			irq_lock_line,
			"",
			" *** DEADLOCK ***",
			"",
			"no locks held by $C.",
			"",
			"stack backtrace:",
		};
		check(t, c.name, want, ARRAY_SIZE(want));
		lockdep_reset();
	}
}

// A class used in a hard interrupt is held while one that is taken with
// interrupts enabled is acquired.
DEFINE_RAW_SPINLOCK(ld_safe);
DEFINE_RAW_SPINLOCK(ld_unsafe);

void take_safe(void)
{
	raw_spin_lock(&ld_safe);
	raw_spin_unlock(&ld_safe);
}

void safe_to_unsafe_order(struct ktest *t)
{
	run([] {
		in_hardirq(take_safe);
		raw_spin_lock(&ld_unsafe);
		raw_spin_unlock(&ld_unsafe);
		unsigned long flags;
		raw_spin_lock_irqsave(&ld_safe, flags);
		raw_spin_lock(&ld_unsafe);
		raw_spin_unlock(&ld_unsafe);
		raw_spin_unlock_irqrestore(&ld_safe, flags);
	});
	static const char *const want[] = {
		"===========================================================",
		"WARNING: HARDIRQ-safe -> HARDIRQ-unsafe lock order detected",
		"$I",
		"-----------------------------------------------------------",
		"$C [HC0[0]:SC0[0]:HE0:SE1] is trying to acquire:",
		" (ld_unsafe){+.+.}, at: [<~>] ~",
		"",
		"and this task is already holding:",
		" (ld_safe){-...}, at: [<~>] ~",
		"which would create a new lock dependency:",
		" (ld_safe){-...} -> (ld_unsafe){+.+.}",
		"",
		"but this new dependency connects a HARDIRQ-irq-safe lock:",
		" (ld_safe){-...}",
		"",
		"... which became HARDIRQ-irq-safe at:",
		"@trace",
		"",
		"to a HARDIRQ-irq-unsafe lock:",
		" (ld_unsafe){+.+.}",
		"",
		"... which became HARDIRQ-irq-unsafe at:",
		"...",
		"@trace",
		"",
		"other info that might help us debug this:",
		"",
		" Possible interrupt unsafe locking scenario:",
		"",
		"       CPU0                    CPU1",
		"       ----                    ----",
		"  lock(ld_unsafe);",
		"                               local_irq_disable();",
		"                               lock(ld_safe);",
		"                               lock(ld_unsafe);",
		"  <Interrupt>",
		"    lock(ld_safe);",
		"",
		" *** DEADLOCK ***",
		"",
		"1 lock held by $C:",
		" #0:  (ld_safe){-...}, at: [<~>] ~",
		"",
		"the dependencies between HARDIRQ-irq-safe lock and the holding lock:",
		"->ld_safe ops: 2 {",
		"   IN-HARDIRQ-W at:",
		"@trace",
		"   INITIAL USE at:",
		"@trace",
		" }",
		" ... key      at: [<~>] ~ld_safe~",
		" ... acquired at:",
		"@trace",
		"",
		"",
		"the dependencies between the lock to be acquired",
		" and HARDIRQ-irq-unsafe lock:",
		"->ld_unsafe ops: 2 {",
		"   HARDIRQ-ON-W at:",
		"@trace",
		"   SOFTIRQ-ON-W at:",
		"@trace",
		"   INITIAL USE at:",
		"@trace",
		" }",
		" ... key      at: [<~>] ~ld_unsafe~",
		" ... acquired at:",
		"@trace",
		"",
		"",
		"stack backtrace:",
	};
	check(t, "safe->unsafe", want, ARRAY_SIZE(want));
	lockdep_reset();
}

// x -> y is known before either has an interrupt usage; then y is taken
// with interrupts on and x in an interrupt.
DEFINE_RAW_SPINLOCK(ld_inv_x);
DEFINE_RAW_SPINLOCK(ld_inv_y);

void take_inv_x(void)
{
	raw_spin_lock(&ld_inv_x);
	raw_spin_unlock(&ld_inv_x);
}

void irq_inversion(struct ktest *t)
{
	run([] {
		unsigned long flags;
		local_irq_save(flags);
		raw_spin_lock(&ld_inv_x);
		raw_spin_lock(&ld_inv_y);
		raw_spin_unlock(&ld_inv_y);
		raw_spin_unlock(&ld_inv_x);
		local_irq_restore(flags);
		raw_spin_lock(&ld_inv_y);
		raw_spin_unlock(&ld_inv_y);
		in_hardirq(take_inv_x);
	});
	static const char *const want[] = {
		"========================================================",
		"WARNING: possible irq lock inversion dependency detected",
		"$I",
		"--------------------------------------------------------",
		"$C just changed the state of lock:",
		" (ld_inv_x){-...}, at: [<~>] ~take_inv_x~",
		"but this lock took another, HARDIRQ-unsafe lock in the past:",
		" (ld_inv_y){+.+.}",
		"",
		"",
		"and interrupts could create inverse lock ordering between them.",
		"",
		"",
		"other info that might help us debug this:",
		" Possible interrupt unsafe locking scenario:",
		"",
		"       CPU0                    CPU1",
		"       ----                    ----",
		"  lock(ld_inv_y);",
		"                               local_irq_disable();",
		"                               lock(ld_inv_x);",
		"                               lock(ld_inv_y);",
		"  <Interrupt>",
		"    lock(ld_inv_x);",
		"",
		" *** DEADLOCK ***",
		"",
		"no locks held by $C.",
		"",
		"the shortest dependencies between 2nd lock and 1st lock:",
		" ->ld_inv_y ops: 2 {",
		"    HARDIRQ-ON-W at:",
		"@trace",
		"    SOFTIRQ-ON-W at:",
		"@trace",
		"    INITIAL USE at:",
		"@trace",
		"  }",
		"  ... key      at: [<~>] ~ld_inv_y~",
		"  ... acquired at:",
		"@trace",
		"",
		"->ld_inv_x ops: 2 {",
		"   IN-HARDIRQ-W at:",
		"@trace",
		"   INITIAL USE at:",
		"@trace",
		" }",
		" ... key      at: [<~>] ~ld_inv_x~",
		" ... acquired at:",
		"@trace",
		"",
		"",
		"stack backtrace:",
	};
	check(t, "irq inversion", want, ARRAY_SIZE(want));
	lockdep_reset();
}

// The softirq forms: a softirq-safe lock held while a softirq-unsafe one is
// taken, and an inversion found backwards (the unsafe use comes last).
DEFINE_RAW_SPINLOCK(ld_soft_safe);
DEFINE_RAW_SPINLOCK(ld_soft_unsafe);
DEFINE_RAW_SPINLOCK(ld_back_s);
DEFINE_RAW_SPINLOCK(ld_back_u);

void take_soft_safe(void)
{
	raw_spin_lock(&ld_soft_safe);
	raw_spin_unlock(&ld_soft_safe);
}

void take_back_s(void)
{
	raw_spin_lock(&ld_back_s);
	raw_spin_unlock(&ld_back_s);
}

void softirq_reports(struct ktest *t)
{
	run([] {
		in_softirq(take_soft_safe);
		raw_spin_lock(&ld_soft_unsafe);
		raw_spin_unlock(&ld_soft_unsafe);
		raw_spin_lock_bh(&ld_soft_safe);
		raw_spin_lock(&ld_soft_unsafe);
		raw_spin_unlock(&ld_soft_unsafe);
		raw_spin_unlock_bh(&ld_soft_safe);
	});
	static const char *const order[] = {
		"===========================================================",
		"WARNING: SOFTIRQ-safe -> SOFTIRQ-unsafe lock order detected",
		"$I",
		"-----------------------------------------------------------",
		"$C [HC0[0]:SC0[2]:HE1:SE0] is trying to acquire:",
		" (ld_soft_unsafe){+.+.}, at: [<~>] ~",
		"",
		"and this task is already holding:",
		" (ld_soft_safe){+.-.}, at: [<~>] ~",
		"which would create a new lock dependency:",
		" (ld_soft_safe){+.-.} -> (ld_soft_unsafe){+.+.}",
		"",
		"but this new dependency connects a SOFTIRQ-irq-safe lock:",
		" (ld_soft_safe){+.-.}",
		"",
		"... which became SOFTIRQ-irq-safe at:",
		"@trace",
		"",
		"to a SOFTIRQ-irq-unsafe lock:",
		" (ld_soft_unsafe){+.+.}",
	};
	check(t, "softirq order", order, ARRAY_SIZE(order));
	lockdep_reset();

	run([] {
		unsigned long flags;
		local_irq_save(flags);
		raw_spin_lock(&ld_back_s);
		raw_spin_lock(&ld_back_u);
		raw_spin_unlock(&ld_back_u);
		raw_spin_unlock(&ld_back_s);
		local_irq_restore(flags);
		in_softirq(take_back_s);
		raw_spin_lock(&ld_back_u);
		raw_spin_unlock(&ld_back_u);
	});
	static const char *const inversion[] = {
		"WARNING: possible irq lock inversion dependency detected",
		"$I",
		"--------------------------------------------------------",
		"$C just changed the state of lock:",
		" (ld_back_u){+.+.}, at: [<~>] ~",
		"but this lock was taken by another, SOFTIRQ-safe lock in the past:",
		" (ld_back_s){+.-.}",
		"",
		"",
		"and interrupts could create inverse lock ordering between them.",
		"",
		"",
		"other info that might help us debug this:",
		" Possible interrupt unsafe locking scenario:",
		"",
		"       CPU0                    CPU1",
		"       ----                    ----",
		"  lock(ld_back_u);",
		"                               local_irq_disable();",
		"                               lock(ld_back_s);",
		"                               lock(ld_back_u);",
		"  <Interrupt>",
		"    lock(ld_back_s);",
	};
	check(t, "softirq inversion", inversion, ARRAY_SIZE(inversion));
	lockdep_reset();
}

// Enabling interrupts inside a hard-interrupt handler is refused and leaves
// the state as it was.
int hardirqs_enabled_seen = -1;
void enable_in_handler(void)
{
	trace_hardirqs_on();
	hardirqs_enabled_seen = current->hardirqs_enabled;
}

void enable_in_hardirq_handler(struct ktest *t)
{
	run([] { in_hardirq(enable_in_handler); });
	KT_EXPECT(t, ktest_log::contains("DEBUG_LOCKS_WARN_ON(current->hardirq_context)"));
	KT_EXPECT_EQ(t, hardirqs_enabled_seen, 0);
	KT_EXPECT_EQ(t, debug_locks, 0);
	lockdep_reset();
}

// --- releases, freed locks, bad keys, depth -------------------------------------------

DEFINE_RAW_SPINLOCK(ld_unbalanced);

void unlock_imbalance(struct ktest *t)
{
	static unsigned long ip;
	run([] {
		raw_spin_lock(&ld_unbalanced);
		raw_spin_unlock(&ld_unbalanced);
		// The second release of the lock, as a second unlock reports it.
		ip = _THIS_IP_;
		lock_release(&ld_unbalanced.dep_map, 1, ip);
	});
	char at[96];
	snprintf(at, sizeof(at), "[<%p>] %pS", (void *)ip, (void *)ip);
	const char *const want[] = {
		"=====================================",
		"WARNING: bad unlock balance detected!",
		"$I",
		"-------------------------------------",
		"$C is trying to release lock (ld_unbalanced) at:",
		at,
		"but there are no more locks to release!",
		"",
		"other info that might help us debug this:",
		"no locks held by $C.",
		"",
		"stack backtrace:",
	};
	check(t, "unbalanced", want, ARRAY_SIZE(want));
	lockdep_reset();
}

struct locked_object {
	long before;
	raw_spinlock_t lock;
	long after;
};

void held_lock_freed(struct ktest *t)
{
	static struct locked_object *obj;
	obj = (struct locked_object *)kmalloc(sizeof(*obj), GFP_KERNEL);
	KT_EXPECT(t, obj != nullptr);
	if (!obj)
		return;
	raw_spin_lock_init(&obj->lock);
	run([] {
		raw_spin_lock(&obj->lock);
		kfree(obj);
	});
	// The lock went with the memory: its holder's count goes by hand.
	preempt_enable();
	char range[128];
	snprintf(range, sizeof(range), "$C is freeing memory %p-~, with a lock still held there!", (void *)obj);
	const char *const want[] = {
		"=========================",
		"WARNING: held lock freed!",
		"$I",
		"-------------------------",
		range,
		" (&obj->lock){+.+.}, at: [<~>] ~",
		"1 lock held by $C:",
		" #0:  (&obj->lock){+.+.}, at: [<~>] ~",
		"",
		"stack backtrace:",
	};
	check(t, "freed", want, ARRAY_SIZE(want));
	lockdep_reset();
}

void non_static_key(struct ktest *t)
{
	run([] {
		// A lock on the stack with a static initialiser: no key that
		// outlives it.
		raw_spinlock_t on_stack = __RAW_SPIN_LOCK_UNLOCKED(on_stack);
		raw_spin_lock(&on_stack);
		raw_spin_unlock(&on_stack);
	});
	static const char *const want[] = {
		"INFO: trying to register non-static key.",
		"the code is fine but needs lockdep annotation.",
		"turning off the locking correctness validator.",
	};
	check(t, "non-static", want, ARRAY_SIZE(want));
	KT_EXPECT_EQ(t, debug_locks, 0);
	lockdep_reset();
}

DEFINE_RAW_SPINLOCK(ld_subclass);

void invalid_subclass(struct ktest *t)
{
	run([] {
		raw_spin_lock_nested(&ld_subclass, MAX_LOCKDEP_SUBCLASSES + 1);
		raw_spin_unlock(&ld_subclass);
	});
	static const char *const want[] = {
		"BUG: looking up invalid subclass: 9",
		"turning off the locking correctness validator.",
	};
	check(t, "subclass", want, ARRAY_SIZE(want));
	lockdep_reset();
}

// Reports about locks held where none may be: on the way back to user
// space, at a task's exit, and a nest lock named but not held.
DEFINE_RAW_SPINLOCK(ld_leaving);
DEFINE_RAW_SPINLOCK(ld_exiting);
DEFINE_RAW_SPINLOCK(ld_nested_inner);
DEFINE_RAW_SPINLOCK(ld_nest_outer);

void locks_held_where_none_may_be(struct ktest *t)
{
	run([] {
		raw_spin_lock(&ld_leaving);
		lockdep_sys_exit();
		raw_spin_unlock(&ld_leaving);
	});
	static const char *const user[] = {
		"================================================",
		"WARNING: lock held when returning to user space!",
		"$I",
		"------------------------------------------------",
		"$C is leaving the kernel with locks still held!",
		"1 lock held by $C:",
		" #0:  (ld_leaving){+.+.}, at: [<~>] ~",
	};
	check(t, "user", user, ARRAY_SIZE(user));
	lockdep_reset();

	run([] {
		raw_spin_lock(&ld_exiting);
		debug_check_no_locks_held();
		raw_spin_unlock(&ld_exiting);
	});
	static const char *const exiting[] = {
		"WARNING: $C still has locks held!",
		"$I",
		"~-----",
		"1 lock held by $C:",
		" #0:  (ld_exiting){+.+.}, at: [<~>] ~",
		"",
		"stack backtrace:",
	};
	check(t, "exit", exiting, ARRAY_SIZE(exiting));
	lockdep_reset();

	run([] {
		raw_spin_lock_nest_lock(&ld_nested_inner, &ld_nest_outer);
		raw_spin_unlock(&ld_nested_inner);
	});
	static const char *const nest[] = {
		"==================================",
		"WARNING: Nested lock was not taken",
		"$I",
		"----------------------------------",
		"$C is trying to lock:",
		" (ld_nested_inner){+.+.}, at: [<~>] ~",
		"",
		"but this task is not holding:",
		"ld_nest_outer",
		"",
		"stack backtrace:",
	};
	check(t, "nest", nest, ARRAY_SIZE(nest));
	KT_EXPECT(t, ktest_log::in_order("but this task is not holding:", "other info that might help us debug this:"));
	lockdep_reset();
}

// Forty-eight nested locks of as many classes.
struct lockdep_class_key depth_keys[MAX_LOCK_DEPTH];
struct lockdep_map depth_maps[MAX_LOCK_DEPTH];

// The dump of every held lock while a writer keeps the task list: ten
// tries 200 ms apart, then the walk goes on without the lock; the current
// task's locks are listed.
DEFINE_RAW_SPINLOCK(ld_dump);

void all_locks_with_the_task_list_taken(struct ktest *t)
{
	lockdep_reset();
	raw_spin_lock(&ld_dump);
	ktest_log::start();
	write_lock_irq(&tasklist_lock);
	debug_show_all_locks();
	write_unlock_irq(&tasklist_lock);
	ktest_log::stop();
	raw_spin_unlock(&ld_dump);
	static const char *const want[] = {
		"Showing all locks held in the system:",
		"hm, tasklist_lock locked, retrying...  #1 #2 #3 #4 #5 #6 #7 #8 #9 #10 ignoring it.",
		"2 locks held by $C:",
		" #0:  (ld_dump){~}, at: [<~>] ~",
		" #1:  (tasklist_lock){~}, at: [<~>] ~",
		"",
		"=============================================",
	};
	check(t, "all locks", want, ARRAY_SIZE(want));
	KT_EXPECT_EQ(t, debug_locks, 1);
	// The lock was given back after the walk.
	KT_EXPECT(t, write_trylock(&tasklist_lock));
	write_unlock(&tasklist_lock);
}

void lock_depth_limit(struct ktest *t)
{
	for (int i = 0; i < MAX_LOCK_DEPTH; i++)
		lockdep_init_map(&depth_maps[i], "ld_depth", &depth_keys[i], 0);
	run([] {
		unsigned long flags;
		local_irq_save(flags);
		for (int i = 0; i < MAX_LOCK_DEPTH; i++)
			lock_acquire(&depth_maps[i], 0, 0, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _THIS_IP_);
		local_irq_restore(flags);
	});
	static const char *const want[] = {
		"BUG: MAX_LOCK_DEPTH too low!",
		"turning off the locking correctness validator.",
		"depth: 48  max: 48!",
		"48 locks held by $C:",
		" #0:  (ld_depth){....}, at: [<~>] ~",
		" #1:  (ld_depth#2){....}, at: [<~>] ~",
	};
	check(t, "depth", want, ARRAY_SIZE(want));
	KT_EXPECT(t, ktest_log::in_order(" #47:  (ld_depth#48){....}", "Showing all locks held in the system:"));
	lockdep_reset();
}

// --- correct patterns ------------------------------------------------------------------

raw_spinlock_t ld_pair[2];
raw_spinlock_t ld_outer_nest;
DEFINE_RWLOCK(ld_rw);
DEFINE_RAW_SPINLOCK(ld_irqsafe);
DEFINE_RWLOCK(ld_irq_reader);
DEFINE_RAW_SPINLOCK(ld_order_a);
DEFINE_RAW_SPINLOCK(ld_order_b);
DEFINE_RAW_SPINLOCK(ld_order_c);
DEFINE_RAW_SPINLOCK(ld_try);

void take_irqsafe(void)
{
	raw_spin_lock(&ld_irqsafe);
	raw_spin_unlock(&ld_irqsafe);
}

void read_irq_reader(void)
{
	read_lock(&ld_irq_reader);
	read_unlock(&ld_irq_reader);
}

struct quiet_case {
	const char *name;
	void (*run)(void);
};

const quiet_case quiet_cases[] = {
	{"two locks of one class, the second nested",
	 [] {
		 raw_spin_lock(&ld_pair[0]);
		 raw_spin_lock_nested(&ld_pair[1], SINGLE_DEPTH_NESTING);
		 raw_spin_unlock(&ld_pair[1]);
		 raw_spin_unlock(&ld_pair[0]);
	 }},
	{"a double lock re-classed after the first is dropped (run-queue pairs)",
	 [] {
		 raw_spin_lock(&ld_pair[0]);
		 raw_spin_lock_nested(&ld_pair[1], SINGLE_DEPTH_NESTING);
		 raw_spin_unlock(&ld_pair[0]);
		 lock_set_class(&ld_pair[1].dep_map, ld_pair[1].dep_map.name, ld_pair[1].dep_map.key, 0, _THIS_IP_);
		 raw_spin_unlock(&ld_pair[1]);
	 }},
	{"recursive reads of a reader-writer lock",
	 [] {
		 read_lock(&ld_rw);
		 read_lock(&ld_rw);
		 read_unlock(&ld_rw);
		 read_unlock(&ld_rw);
	 }},
	{"locks of one class under a nest lock",
	 [] {
		 raw_spin_lock(&ld_outer_nest);
		 raw_spin_lock_nest_lock(&ld_pair[0], &ld_outer_nest);
		 raw_spin_lock_nest_lock(&ld_pair[1], &ld_outer_nest);
		 raw_spin_unlock(&ld_pair[1]);
		 raw_spin_unlock(&ld_pair[0]);
		 raw_spin_unlock(&ld_outer_nest);
	 }},
	{"one order kept on every path, with trylocks and releases out of order",
	 [] {
		 for (int i = 0; i < 2; i++) {
			 raw_spin_lock(&ld_order_a);
			 if (raw_spin_trylock(&ld_try))
				 raw_spin_unlock(&ld_try);
			 raw_spin_lock(&ld_order_b);
			 raw_spin_lock(&ld_order_c);
			 raw_spin_unlock(&ld_order_a);
			 raw_spin_unlock(&ld_order_c);
			 raw_spin_unlock(&ld_order_b);
		 }
		 // Implied by a -> b -> c.
		 raw_spin_lock(&ld_order_a);
		 raw_spin_lock(&ld_order_c);
		 raw_spin_unlock(&ld_order_c);
		 raw_spin_unlock(&ld_order_a);
	 }},
	{"an interrupt-safe lock always taken with interrupts masked",
	 [] {
		 in_hardirq(take_irqsafe);
		 unsigned long flags;
		 raw_spin_lock_irqsave(&ld_irqsafe, flags);
		 raw_spin_unlock_irqrestore(&ld_irqsafe, flags);
		 raw_spin_lock_irq(&ld_irqsafe);
		 raw_spin_unlock_irq(&ld_irqsafe);
	 }},
	{"reads in an interrupt and with interrupts on",
	 [] {
		 in_hardirq(read_irq_reader);
		 read_irq_reader();
		 in_softirq(read_irq_reader);
	 }},
};

void correct_patterns_are_quiet(struct ktest *t)
{
	raw_spin_lock_init(&ld_outer_nest);
	for (raw_spinlock_t &l : ld_pair)
		raw_spin_lock_init(&l);
	for (const quiet_case &c : quiet_cases) {
		int depth = current->lockdep_depth;
		run(c.run);
		if (lockdep_report::any_report() || !debug_locks) {
			ktest_fail(t, __FILE__, __LINE__, "%s: reported", c.name);
			lockdep_report::dump_capture();
		}
		if (current->lockdep_depth != depth)
			ktest_fail(t, __FILE__, __LINE__, "%s: depth %d, want %d", c.name, current->lockdep_depth, depth);
	}
}

// --- the held-lock stack ----------------------------------------------------------------

DEFINE_RAW_SPINLOCK(ld_stack_a);
DEFINE_RAW_SPINLOCK(ld_stack_b);
DEFINE_RAW_SPINLOCK(ld_stack_c);

void release_from_the_middle(struct ktest *t)
{
	lockdep_reset();
	raw_spin_lock(&ld_stack_a);
	raw_spin_lock(&ld_stack_c);
	u64 want_key = current->curr_chain_key;
	raw_spin_unlock(&ld_stack_c);
	raw_spin_unlock(&ld_stack_a);

	raw_spin_lock(&ld_stack_a);
	raw_spin_lock(&ld_stack_b);
	raw_spin_lock(&ld_stack_c);
	KT_EXPECT_EQ(t, current->lockdep_depth, 3);
	raw_spin_unlock(&ld_stack_b);
	KT_EXPECT_EQ(t, current->lockdep_depth, 2);
	KT_EXPECT(t, current->curr_chain_key == want_key);
	KT_EXPECT(t, current->held_locks[1].instance == &ld_stack_c.dep_map);
	raw_spin_unlock(&ld_stack_c);
	raw_spin_unlock(&ld_stack_a);
	KT_EXPECT_EQ(t, current->lockdep_depth, 0);
	KT_EXPECT(t, current->curr_chain_key == 0);
	KT_EXPECT_EQ(t, debug_locks, 1);
}

raw_spinlock_t ld_fold[2];
DEFINE_RAW_SPINLOCK(ld_fold_outer);

void nest_lock_folds(struct ktest *t)
{
	lockdep_reset();
	for (raw_spinlock_t &l : ld_fold)
		raw_spin_lock_init(&l);
	raw_spin_lock(&ld_fold_outer);
	raw_spin_lock_nest_lock(&ld_fold[0], &ld_fold_outer);
	raw_spin_lock_nest_lock(&ld_fold[1], &ld_fold_outer);
	KT_EXPECT_EQ(t, current->lockdep_depth, 2);
	KT_EXPECT_EQ(t, current->held_locks[1].references, 2);
	raw_spin_unlock(&ld_fold[0]);
	KT_EXPECT_EQ(t, current->lockdep_depth, 2);
	KT_EXPECT_EQ(t, current->held_locks[1].references, 1);
	raw_spin_unlock(&ld_fold[1]);
	KT_EXPECT_EQ(t, current->lockdep_depth, 1);
	raw_spin_unlock(&ld_fold_outer);
	KT_EXPECT_EQ(t, debug_locks, 1);
}

DEFINE_RAW_SPINLOCK(ld_pinned);

void pins(struct ktest *t)
{
	lockdep_reset();
	raw_spin_lock(&ld_pinned);
	struct pin_cookie c = lock_pin_lock(&ld_pinned.dep_map);
	KT_EXPECT(t, c.val != 0);
	KT_EXPECT_EQ(t, current->held_locks[0].pin_count, c.val);
	lock_unpin_lock(&ld_pinned.dep_map, c);
	KT_EXPECT_EQ(t, current->held_locks[0].pin_count, 0);

	// A cookie larger than the count: warned and reset to 0.
	c = lock_pin_lock(&ld_pinned.dep_map);
	ktest_log::start();
	lock_unpin_lock(&ld_pinned.dep_map, {c.val + 1});
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("pin count corrupted"));
	KT_EXPECT_EQ(t, current->held_locks[0].pin_count, 0);
	raw_spin_unlock(&ld_pinned);
	KT_EXPECT_EQ(t, debug_locks, 1);
}

// What the held-lock queries answer, and the assertion built on them.
DEFINE_RAW_SPINLOCK(ld_query_spin);
DEFINE_RWLOCK(ld_query_rw);

void held_queries(struct ktest *t)
{
	lockdep_reset();
	KT_EXPECT_EQ(t, lockdep_is_held(&ld_query_spin), 0);
	raw_spin_lock(&ld_query_spin);
	KT_EXPECT_EQ(t, lockdep_is_held(&ld_query_spin), 1);
	KT_EXPECT_EQ(t, lockdep_is_held_type(&ld_query_spin, 0), 1);
	KT_EXPECT_EQ(t, lockdep_is_held_type(&ld_query_spin, 1), 0);
	raw_spin_unlock(&ld_query_spin);
	KT_EXPECT_EQ(t, lockdep_is_held(&ld_query_spin), 0);

	read_lock(&ld_query_rw);
	KT_EXPECT_EQ(t, lockdep_is_held_type(&ld_query_rw, 0), 0);
	KT_EXPECT(t, lockdep_is_held_type(&ld_query_rw, -1));
	read_unlock(&ld_query_rw);

	// With the validator off for the task, every lock counts as held.
	lockdep_off();
	KT_EXPECT_EQ(t, lockdep_is_held(&ld_query_spin), 1);
	lockdep_on();

	// The assertion warns about a lock not held, and only then.
	ktest_log::start();
	raw_spin_lock(&ld_query_spin);
	lockdep_assert_held(&ld_query_spin);
	raw_spin_unlock(&ld_query_spin);
	bool quiet_while_held = !ktest_log::contains("WARNING:");
	lockdep_assert_held(&ld_query_spin);
	ktest_log::stop();
	KT_EXPECT(t, quiet_while_held);
	KT_EXPECT(t, ktest_log::contains("WARNING: CPU: "));
	KT_EXPECT_EQ(t, debug_locks, 1);
}

// Forgetting the classes of a key range (a module's data going away): their
// dependencies go with them, so the reverse order taken later with a key
// at the same place is a new class and no inversion.
struct lockdep_class_key ld_range_keys[2];
struct lockdep_map ld_range_maps[2];

void class_range_release(struct ktest *t)
{
	auto take = [](struct lockdep_map *m) { lock_acquire(m, 0, 0, 0, 1, nullptr, _THIS_IP_); };
	auto drop = [](struct lockdep_map *m) { lock_release(m, 1, _THIS_IP_); };
	struct lockdep_map *a = &ld_range_maps[0], *b = &ld_range_maps[1];

	lockdep_init_map(a, "ld_range_a", &ld_range_keys[0], 0);
	lockdep_init_map(b, "ld_range_b", &ld_range_keys[1], 0);
	run([&] {
		take(a);
		take(b);
		drop(b);
		drop(a);
	});
	struct lockdep_class *old_b = b->class_cache[0];
	KT_EXPECT(t, old_b != nullptr);

	lockdep_free_key_range(&ld_range_keys[1], sizeof(ld_range_keys[1]));
	KT_EXPECT(t, old_b->key == nullptr);
	lockdep_init_map(b, "ld_range_b", &ld_range_keys[1], 0);
	run([&] {
		take(b);
		take(a);
		drop(a);
		drop(b);
	});
	KT_EXPECT(t, !lockdep_report::any_report());
	KT_EXPECT_EQ(t, debug_locks, 1);
	KT_EXPECT(t, b->class_cache[0] != nullptr && b->class_cache[0] != old_b);
}

// Two keys with one name: versions 1 and 2; a subclass shares its key's.
struct lockdep_class_key ld_name_keys[2];
struct lockdep_map ld_name_maps[2];

void name_versions(struct ktest *t)
{
	for (int i = 0; i < 2; i++)
		lockdep_init_map(&ld_name_maps[i], "ld_shared_name", &ld_name_keys[i], 0);
	run([] {
		unsigned long flags;
		local_irq_save(flags);
		lock_acquire(&ld_name_maps[0], 0, 0, 0, 1, nullptr, _THIS_IP_);
		lock_acquire(&ld_name_maps[1], 1, 0, 0, 1, nullptr, _THIS_IP_);
		lock_acquire(&ld_name_maps[1], 0, 0, 0, 1, nullptr, _THIS_IP_);
		// The same class again: its report shows the names.
		lock_acquire(&ld_name_maps[1], 0, 0, 0, 1, nullptr, _THIS_IP_);
		local_irq_restore(flags);
	});
	static const char *const want[] = {
		"WARNING: possible recursive locking detected",
		"$I",
		"--------------------------------------------",
		"$C is trying to acquire lock:",
		" (ld_shared_name#2){....}, at: [<~>] ~",
		"",
		"but task is already holding lock:",
		" (ld_shared_name#2){....}, at: [<~>] ~",
	};
	check(t, "names", want, ARRAY_SIZE(want));
	KT_EXPECT(t, ktest_log::contains(" #0:  (ld_shared_name){....}"));
	KT_EXPECT(t, ktest_log::contains(" #1:  (ld_shared_name#2/1){....}"));
	lockdep_reset();
}

} // namespace

KTEST_SUITE_LOCK_REPORTS(lockdep_reports, "lockdep.reports",
	KTEST_CASE(recursive_locking),
	KTEST_CASE(lock_inversion),
	KTEST_CASE(three_lock_cycle),
	KTEST_CASE(inconsistent_state),
	KTEST_CASE(safe_to_unsafe_order),
	KTEST_CASE(irq_inversion),
	KTEST_CASE(softirq_reports),
	KTEST_CASE(enable_in_hardirq_handler),
	KTEST_CASE(unlock_imbalance),
	KTEST_CASE(held_lock_freed),
	KTEST_CASE(locks_held_where_none_may_be),
	KTEST_CASE(non_static_key),
	KTEST_CASE(invalid_subclass),
	KTEST_CASE(lock_depth_limit),
	KTEST_CASE(all_locks_with_the_task_list_taken),
	KTEST_CASE(name_versions));

KTEST_SUITE(lockdep_quiet, "lockdep.quiet",
	KTEST_CASE(correct_patterns_are_quiet),
	KTEST_CASE(release_from_the_middle),
	KTEST_CASE(nest_lock_folds),
	KTEST_CASE(pins),
	KTEST_CASE(held_queries),
	KTEST_CASE(class_range_release));
