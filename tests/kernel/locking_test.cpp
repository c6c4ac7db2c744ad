// Spinlocks, rwlocks and counting semaphores. Only one CPU runs, so these
// tests cover what one CPU can show: the lock words and owner fields, the
// context steps of each API family, the debug checks (through their report
// hook, so that lock debugging stays on for the rest of the boot) and the
// semaphore's counting and hand-over rules.
#include "ktest.h"
#include <zorva/irqflags.h>
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <zorva/cpumask.h>
#include <zorva/spinlock.h>
#include <zorva/spinlock_debug.h>
#include <zorva/semaphore.h>
#include <zorva/errno.h>
#include <asm/irqflags.h>

namespace {

// --- fixtures ----------------------------------------------------------------

// Interrupts masked or not for the length of a scope; the state found is put
// back at the end.
struct irq_state {
	unsigned long saved = arch_local_save_flags();
	explicit irq_state(bool masked)
	{
		if (masked)
			local_irq_disable();
		else
			local_irq_enable();
	}
	~irq_state() { local_irq_restore(saved); }
};

// Records the failed debug checks while it exists.
struct report_capture {
	static constexpr int max = 8;
	static report_capture *active;
	const void *lock[max];
	const char *kind[max];
	const char *reason[max];
	int count = 0;

	report_capture()
	{
		active = this;
		lock_debug_report_hook = record;
	}
	~report_capture()
	{
		lock_debug_report_hook = nullptr;
		active = nullptr;
	}
	static void record(const void *l, const char *k, const char *r)
	{
		report_capture *c = active;
		if (c->count < max) {
			c->lock[c->count] = l;
			c->kind[c->count] = k;
			c->reason[c->count] = r;
		}
		c->count++;
	}
};
report_capture *report_capture::active;

// Some task other than the current one, as a lock owner.
struct task_struct other_task = {.comm = "other"};

// --- spinlocks and rwlocks: lock words, owners, trylocks ------------------------

void spin_lock_unlock_trylock(struct ktest *t)
{
	report_capture reports;
	spinlock_t lock;
	int base = preempt_count();

	spin_lock_init(&lock);
	KT_EXPECT_EQ(t, lock.rlock.raw_lock.val, 0);
	KT_EXPECT_EQ(t, lock.rlock.magic, SPINLOCK_MAGIC);
	KT_EXPECT(t, lock.rlock.owner == SPINLOCK_OWNER_INIT);
	KT_EXPECT_EQ(t, lock.rlock.owner_cpu, SPINLOCK_OWNER_CPU_NONE);

	spin_lock(&lock);
	KT_EXPECT_EQ(t, lock.rlock.raw_lock.val, _Q_LOCKED_VAL);
	KT_EXPECT(t, lock.rlock.owner == current);
	KT_EXPECT_EQ(t, lock.rlock.owner_cpu, smp_processor_id());
	KT_EXPECT_EQ(t, spin_trylock(&lock), 0);
	KT_EXPECT_EQ(t, preempt_count(), base + 1);
	spin_unlock(&lock);
	KT_EXPECT_EQ(t, lock.rlock.raw_lock.val, 0);
	KT_EXPECT(t, lock.rlock.owner == SPINLOCK_OWNER_INIT);
	KT_EXPECT_EQ(t, lock.rlock.owner_cpu, SPINLOCK_OWNER_CPU_NONE);

	KT_EXPECT_EQ(t, spin_trylock(&lock), 1);
	KT_EXPECT(t, lock.rlock.owner == current);
	spin_unlock(&lock);
	KT_EXPECT_EQ(t, preempt_count(), base);
	KT_EXPECT_EQ(t, reports.count, 0);
}

DEFINE_RAW_SPINLOCK(static_spin);
DEFINE_RWLOCK(static_rw);

// Statically defined locks are ready to use before any code runs.
void static_locks(struct ktest *t)
{
	report_capture reports;

	KT_EXPECT_EQ(t, static_spin.magic, SPINLOCK_MAGIC);
	KT_EXPECT(t, static_spin.owner == SPINLOCK_OWNER_INIT);
	KT_EXPECT_STREQ(t, static_spin.dep_map.name, "static_spin");
	KT_EXPECT(t, static_spin.dep_map.key == nullptr);
	raw_spin_lock(&static_spin);
	KT_EXPECT(t, raw_spin_is_locked(&static_spin));
	raw_spin_unlock(&static_spin);

	KT_EXPECT_EQ(t, static_rw.magic, RWLOCK_MAGIC);
	KT_EXPECT_STREQ(t, static_rw.dep_map.name, "static_rw");
	write_lock(&static_rw);
	KT_EXPECT_EQ(t, static_rw.raw_lock.cnts, _QW_LOCKED);
	write_unlock(&static_rw);
	KT_EXPECT_EQ(t, reports.count, 0);
}

void readers_share_writer_excludes(struct ktest *t)
{
	report_capture reports;
	rwlock_t lock;
	int base = preempt_count();

	rwlock_init(&lock);
	read_lock(&lock);
	read_lock(&lock);
	KT_EXPECT_EQ(t, lock.raw_lock.cnts, 2 * _QR_BIAS);
	KT_EXPECT(t, lock.owner == SPINLOCK_OWNER_INIT);  // readers are not owners
	KT_EXPECT_EQ(t, write_trylock(&lock), 0);
	KT_EXPECT_EQ(t, read_trylock(&lock), 1);
	KT_EXPECT_EQ(t, lock.raw_lock.cnts, 3 * _QR_BIAS);
	KT_EXPECT_EQ(t, preempt_count(), base + 3);
	read_unlock(&lock);
	read_unlock(&lock);
	read_unlock(&lock);
	KT_EXPECT_EQ(t, lock.raw_lock.cnts, 0);

	write_lock(&lock);
	KT_EXPECT_EQ(t, lock.raw_lock.cnts, _QW_LOCKED);
	KT_EXPECT(t, lock.owner == current);
	KT_EXPECT_EQ(t, read_trylock(&lock), 0);
	KT_EXPECT_EQ(t, write_trylock(&lock), 0);
	KT_EXPECT_EQ(t, lock.raw_lock.cnts, _QW_LOCKED);  // failed read trylock took its count back
	write_unlock(&lock);
	KT_EXPECT_EQ(t, lock.raw_lock.cnts, 0);
	KT_EXPECT(t, lock.owner == SPINLOCK_OWNER_INIT);

	// A writer that got in by trylock is recorded, so its unlock passes the
	// owner checks.
	KT_EXPECT_EQ(t, write_trylock(&lock), 1);
	KT_EXPECT(t, lock.owner == current);
	write_unlock(&lock);
	KT_EXPECT_EQ(t, preempt_count(), base);
	KT_EXPECT_EQ(t, reports.count, 0);
}

// A failed trylock gives back whatever it stepped.
void trylock_failure_undoes_context(struct ktest *t)
{
	report_capture reports;
	raw_spinlock_t spin;
	rwlock_t rw;
	int base = preempt_count();

	raw_spin_lock_init(&spin);
	rwlock_init(&rw);
	raw_spin_lock(&spin);
	KT_EXPECT_EQ(t, raw_spin_trylock(&spin), 0);
	KT_EXPECT_EQ(t, raw_spin_trylock_bh(&spin), 0);
	KT_EXPECT_EQ(t, preempt_count(), base + 1);
	raw_spin_unlock(&spin);

	write_lock(&rw);
	KT_EXPECT_EQ(t, read_trylock(&rw), 0);
	KT_EXPECT_EQ(t, preempt_count(), base + 1);
	write_unlock(&rw);
	read_lock(&rw);
	KT_EXPECT_EQ(t, write_trylock(&rw), 0);
	KT_EXPECT_EQ(t, preempt_count(), base + 1);
	read_unlock(&rw);
	KT_EXPECT_EQ(t, preempt_count(), base);
	KT_EXPECT_EQ(t, reports.count, 0);
}

// --- the context steps of each API family ----------------------------------------

enum class lock_kind { spin, read, write };

struct context_case {
	const char *name;
	lock_kind kind;
	bool irqs_masked_before;
	unsigned long (*lock)(void *l);   // returns the saved flags where there are any
	void (*unlock)(void *l, unsigned long flags);
	bool counts_preemption;           // false: the bottom-half step does the counting
	bool irqs_masked_held;
	bool saves_flags;
};

#define SPIN(l) ((raw_spinlock_t *)(l))
#define RW(l) ((rwlock_t *)(l))

const context_case context_cases[] = {
	{"spin", lock_kind::spin, false,
	 [](void *l) { raw_spin_lock(SPIN(l)); return 0UL; },
	 [](void *l, unsigned long) { raw_spin_unlock(SPIN(l)); }, true, false, false},
	{"spin_nested", lock_kind::spin, false,
	 [](void *l) { raw_spin_lock_nested(SPIN(l), 1); return 0UL; },
	 [](void *l, unsigned long) { raw_spin_unlock(SPIN(l)); }, true, false, false},
	// The nest lock is held around the lock (the count then shows both).
	{"spin_nest_lock", lock_kind::spin, false,
	 [](void *l) { raw_spin_lock(&static_spin); raw_spin_lock_nest_lock(SPIN(l), &static_spin); return 0UL; },
	 [](void *l, unsigned long) { raw_spin_unlock(SPIN(l)); raw_spin_unlock(&static_spin); }, false, false,
	 false},
	{"spin_trylock", lock_kind::spin, false,
	 [](void *l) { return (unsigned long)!raw_spin_trylock(SPIN(l)); },
	 [](void *l, unsigned long) { raw_spin_unlock(SPIN(l)); }, true, false, false},
	{"spin_bh", lock_kind::spin, false,
	 [](void *l) { raw_spin_lock_bh(SPIN(l)); return 0UL; },
	 [](void *l, unsigned long) { raw_spin_unlock_bh(SPIN(l)); }, false, false, false},
	{"spin_trylock_bh", lock_kind::spin, false,
	 [](void *l) { return (unsigned long)!raw_spin_trylock_bh(SPIN(l)); },
	 [](void *l, unsigned long) { raw_spin_unlock_bh(SPIN(l)); }, false, false, false},
	{"spin_irq", lock_kind::spin, false,
	 [](void *l) { raw_spin_lock_irq(SPIN(l)); return 0UL; },
	 [](void *l, unsigned long) { raw_spin_unlock_irq(SPIN(l)); }, true, true, false},
	{"spin_irqsave/enabled", lock_kind::spin, false,
	 [](void *l) { unsigned long f; raw_spin_lock_irqsave(SPIN(l), f); return f; },
	 [](void *l, unsigned long f) { raw_spin_unlock_irqrestore(SPIN(l), f); }, true, true, true},
	{"spin_irqsave/masked", lock_kind::spin, true,
	 [](void *l) { unsigned long f; raw_spin_lock_irqsave(SPIN(l), f); return f; },
	 [](void *l, unsigned long f) { raw_spin_unlock_irqrestore(SPIN(l), f); }, true, true, true},
	{"spin_irqsave_nested", lock_kind::spin, false,
	 [](void *l) { unsigned long f; raw_spin_lock_irqsave_nested(SPIN(l), f, 1); return f; },
	 [](void *l, unsigned long f) { raw_spin_unlock_irqrestore(SPIN(l), f); }, true, true, true},
	{"read", lock_kind::read, false,
	 [](void *l) { read_lock(RW(l)); return 0UL; },
	 [](void *l, unsigned long) { read_unlock(RW(l)); }, true, false, false},
	{"read_trylock", lock_kind::read, false,
	 [](void *l) { return (unsigned long)!read_trylock(RW(l)); },
	 [](void *l, unsigned long) { read_unlock(RW(l)); }, true, false, false},
	{"read_bh", lock_kind::read, false,
	 [](void *l) { read_lock_bh(RW(l)); return 0UL; },
	 [](void *l, unsigned long) { read_unlock_bh(RW(l)); }, false, false, false},
	{"read_irq", lock_kind::read, false,
	 [](void *l) { read_lock_irq(RW(l)); return 0UL; },
	 [](void *l, unsigned long) { read_unlock_irq(RW(l)); }, true, true, false},
	{"read_irqsave/enabled", lock_kind::read, false,
	 [](void *l) { unsigned long f; read_lock_irqsave(RW(l), f); return f; },
	 [](void *l, unsigned long f) { read_unlock_irqrestore(RW(l), f); }, true, true, true},
	{"read_irqsave/masked", lock_kind::read, true,
	 [](void *l) { unsigned long f; read_lock_irqsave(RW(l), f); return f; },
	 [](void *l, unsigned long f) { read_unlock_irqrestore(RW(l), f); }, true, true, true},
	{"write", lock_kind::write, false,
	 [](void *l) { write_lock(RW(l)); return 0UL; },
	 [](void *l, unsigned long) { write_unlock(RW(l)); }, true, false, false},
	{"write_trylock", lock_kind::write, false,
	 [](void *l) { return (unsigned long)!write_trylock(RW(l)); },
	 [](void *l, unsigned long) { write_unlock(RW(l)); }, true, false, false},
	{"write_bh", lock_kind::write, false,
	 [](void *l) { write_lock_bh(RW(l)); return 0UL; },
	 [](void *l, unsigned long) { write_unlock_bh(RW(l)); }, false, false, false},
	{"write_irq", lock_kind::write, false,
	 [](void *l) { write_lock_irq(RW(l)); return 0UL; },
	 [](void *l, unsigned long) { write_unlock_irq(RW(l)); }, true, true, false},
	{"write_irqsave/enabled", lock_kind::write, false,
	 [](void *l) { unsigned long f; write_lock_irqsave(RW(l), f); return f; },
	 [](void *l, unsigned long f) { write_unlock_irqrestore(RW(l), f); }, true, true, true},
	{"write_irqsave/masked", lock_kind::write, true,
	 [](void *l) { unsigned long f; write_lock_irqsave(RW(l), f); return f; },
	 [](void *l, unsigned long f) { write_unlock_irqrestore(RW(l), f); }, true, true, true},
};

bool lock_held(lock_kind kind, void *l)
{
	switch (kind) {
	case lock_kind::spin:
		return SPIN(l)->raw_lock.val == _Q_LOCKED_VAL && SPIN(l)->owner == current;
	case lock_kind::read:
		return RW(l)->raw_lock.cnts == _QR_BIAS;
	case lock_kind::write:
		return RW(l)->raw_lock.cnts == _QW_LOCKED && RW(l)->owner == current;
	}
	return false;
}

bool lock_free(lock_kind kind, void *l)
{
	if (kind == lock_kind::spin)
		return SPIN(l)->raw_lock.val == 0 && SPIN(l)->owner == SPINLOCK_OWNER_INIT;
	return RW(l)->raw_lock.cnts == 0 && RW(l)->owner == SPINLOCK_OWNER_INIT;
}

void context_steps(struct ktest *t)
{
	report_capture reports;

	for (const context_case &c : context_cases) {
		raw_spinlock_t spin;
		rwlock_t rw;
		void *l = c.kind == lock_kind::spin ? (void *)&spin : (void *)&rw;
		irq_state irqs(c.irqs_masked_before);
		int base = preempt_count();

		raw_spin_lock_init(&spin);
		rwlock_init(&rw);
		unsigned long flags = c.lock(l);
		if (!lock_held(c.kind, l))
			ktest_fail(t, __FILE__, __LINE__, "%s: not held", c.name);
		if (c.counts_preemption && preempt_count() != base + 1)
			ktest_fail(t, __FILE__, __LINE__, "%s: count %d while held, want %d", c.name,
			           preempt_count(), base + 1);
		if (arch_irqs_disabled() != c.irqs_masked_held)
			ktest_fail(t, __FILE__, __LINE__, "%s: interrupts %s while held", c.name,
			           arch_irqs_disabled() ? "masked" : "enabled");
		if (c.saves_flags && arch_irqs_disabled_flags(flags) != c.irqs_masked_before)
			ktest_fail(t, __FILE__, __LINE__, "%s: saved flags %lx", c.name, flags);
		if (!c.saves_flags && flags)
			ktest_fail(t, __FILE__, __LINE__, "%s: trylock failed", c.name);

		c.unlock(l, flags);
		if (!lock_free(c.kind, l))
			ktest_fail(t, __FILE__, __LINE__, "%s: not free after unlock", c.name);
		if (preempt_count() != base)
			ktest_fail(t, __FILE__, __LINE__, "%s: count %d after unlock, want %d", c.name,
			           preempt_count(), base);
		if (arch_irqs_disabled() != c.irqs_masked_before)
			ktest_fail(t, __FILE__, __LINE__, "%s: interrupts %s after unlock", c.name,
			           arch_irqs_disabled() ? "masked" : "enabled");
	}
	KT_EXPECT_EQ(t, reports.count, 0);
}

// The restore writes back the flags word it is given, whatever the lock found:
// a word with the mask bit set leaves interrupts masked, one without unmasks.
void irqrestore_follows_flags_word(struct ktest *t)
{
	raw_spinlock_t lock;
	unsigned long flags;
	raw_spin_lock_init(&lock);
	{
		irq_state irqs(false);
		raw_spin_lock_irqsave(&lock, flags);
		KT_EXPECT(t, !arch_irqs_disabled_flags(flags));
		raw_spin_unlock_irqrestore(&lock, flags | DAIF_I);
		KT_EXPECT(t, arch_irqs_disabled());
	}
	{
		irq_state irqs(true);
		raw_spin_lock_irqsave(&lock, flags);
		KT_EXPECT(t, arch_irqs_disabled_flags(flags));
		raw_spin_unlock_irqrestore(&lock, flags & ~(unsigned long)DAIF_I);
		KT_EXPECT(t, !arch_irqs_disabled());
	}
}


// Every function of the lock API lies in the lock text; nothing outside it
// does, starting at the end of the section.
void lock_text(struct ktest *t)
{
	static const void *const api[] = {
		(void *)_raw_spin_lock, (void *)_raw_spin_lock_nested,
		(void *)_raw_spin_lock_nest_lock, (void *)_raw_spin_lock_bh,
		(void *)_raw_spin_lock_irq, (void *)_raw_spin_lock_irqsave,
		(void *)_raw_spin_lock_irqsave_nested, (void *)_raw_spin_trylock,
		(void *)_raw_spin_trylock_bh, (void *)_raw_spin_unlock,
		(void *)_raw_spin_unlock_bh, (void *)_raw_spin_unlock_irq,
		(void *)_raw_spin_unlock_irqrestore, (void *)_raw_read_lock,
		(void *)_raw_read_lock_bh, (void *)_raw_read_lock_irq,
		(void *)_raw_read_lock_irqsave, (void *)_raw_read_trylock,
		(void *)_raw_read_unlock, (void *)_raw_read_unlock_bh,
		(void *)_raw_read_unlock_irq, (void *)_raw_read_unlock_irqrestore,
		(void *)_raw_write_lock, (void *)_raw_write_lock_bh,
		(void *)_raw_write_lock_irq, (void *)_raw_write_lock_irqsave,
		(void *)_raw_write_trylock, (void *)_raw_write_unlock,
		(void *)_raw_write_unlock_bh, (void *)_raw_write_unlock_irq,
		(void *)_raw_write_unlock_irqrestore,
	};
	unsigned long last = 0;

	for (const void *fn : api) {
		if (!in_lock_functions((unsigned long)fn))
			ktest_fail(t, __FILE__, __LINE__, "%p is not in the lock text", fn);
		last = max(last, (unsigned long)fn);
	}
	KT_EXPECT(t, in_lock_functions(last + 4));
	KT_EXPECT_EQ(t, in_lock_functions((unsigned long)__lock_text_end), 0);
	KT_EXPECT_EQ(t, in_lock_functions((unsigned long)__lock_text_end - 1), 1);
	KT_EXPECT_EQ(t, in_lock_functions((unsigned long)__lock_text_start - 1), 0);
	KT_EXPECT_EQ(t, in_lock_functions((unsigned long)do_raw_spin_lock), 0);
	KT_EXPECT_EQ(t, in_lock_functions((unsigned long)in_lock_functions), 0);
}

// The queued slow path entered for a lock that came free meanwhile takes it
// and gives its queue node back: a CPU has four, so a leak would end in the
// fatal "more than four nested contexts" check within five rounds.
void slowpath_returns_its_node(struct ktest *t)
{
	arch_spinlock_t lock = __ARCH_SPIN_LOCK_UNLOCKED;

	for (int round = 0; round < 6; round++) {
		queued_spin_lock_slowpath(&lock, _Q_LOCKED_VAL);
		KT_EXPECT_EQ(t, lock.val, _Q_LOCKED_VAL);
		queued_spin_unlock(&lock);
		KT_EXPECT_EQ(t, lock.val, 0);
	}
}

// An interrupt-context reader gets in beside a writer that waits (and holds
// the wait queue) without queueing; it would spin for ever on wait_lock if it
// queued, as the writer cannot run before the interrupt returns.
void interrupt_reader_passes_waiting_writer(struct ktest *t)
{
	rwlock_t lock;

	rwlock_init(&lock);
	lock.raw_lock.cnts = _QW_WAITING;
	lock.raw_lock.wait_lock.val = _Q_LOCKED_VAL;
	preempt_count_add(HARDIRQ_OFFSET);
	read_lock(&lock);
	KT_EXPECT_EQ(t, lock.raw_lock.cnts, _QW_WAITING + _QR_BIAS);
	KT_EXPECT_EQ(t, lock.raw_lock.wait_lock.val, _Q_LOCKED_VAL);
	read_unlock(&lock);
	preempt_count_sub(HARDIRQ_OFFSET);
	KT_EXPECT_EQ(t, lock.raw_lock.cnts, _QW_WAITING);
}

KTEST_SUITE(locking_locks, "locking.locks",
	KTEST_CASE(spin_lock_unlock_trylock),
	KTEST_CASE(static_locks),
	KTEST_CASE(readers_share_writer_excludes),
	KTEST_CASE(trylock_failure_undoes_context),
	KTEST_CASE(context_steps),
	KTEST_CASE(irqrestore_follows_flags_word),
	KTEST_CASE(lock_text),
	KTEST_CASE(slowpath_returns_its_node),
	KTEST_CASE(interrupt_reader_passes_waiting_writer));

// --- debug checks ------------------------------------------------------------

struct lock_fixture {
	raw_spinlock_t spin;
	rwlock_t rw;
};

constexpr u32 BAD_MAGIC = 0x12345678;

struct debug_case {
	const char *name;
	bool rw;                      // the case works on the rwlock
	void (*run)(lock_fixture *f);
	const char *reasons[4];       // the failed checks, in order
	u32 word_after;               // spinlock word or rwlock count afterwards
	bool owned_after;             // owner fields name the current task and CPU
};

// Failed checks are listed all, as the hook sees them; with lock debugging
// on, only the first would be printed.
const debug_case debug_cases[] = {
	{"spin: recursion on this task and CPU", false,
	 [](lock_fixture *f) {
		 do_raw_spin_lock(&f->spin);
		 debug_spin_lock_before(&f->spin);
	 },
	 {"recursion", "cpu recursion"}, _Q_LOCKED_VAL, true},
	{"spin: unlocking a free lock", false,
	 [](lock_fixture *f) { do_raw_spin_unlock(&f->spin); },
	 {"already unlocked", "wrong owner", "wrong CPU"}, 0, false},
	{"spin: unlock by another task", false,
	 [](lock_fixture *f) {
		 f->spin.raw_lock.val = _Q_LOCKED_VAL;
		 f->spin.owner = &other_task;
		 f->spin.owner_cpu = smp_processor_id();
		 do_raw_spin_unlock(&f->spin);
	 },
	 {"wrong owner"}, 0, false},
	{"spin: unlock on another CPU", false,
	 [](lock_fixture *f) {
		 do_raw_spin_lock(&f->spin);
		 f->spin.owner_cpu = smp_processor_id() + 1;
		 do_raw_spin_unlock(&f->spin);
	 },
	 {"wrong CPU"}, 0, false},
	{"spin: bad magic is reported and the lock still taken", false,
	 [](lock_fixture *f) {
		 f->spin.magic = BAD_MAGIC;
		 do_raw_spin_lock(&f->spin);
	 },
	 {"bad magic"}, _Q_LOCKED_VAL, true},
	{"spin: bad magic on unlock", false,
	 [](lock_fixture *f) {
		 do_raw_spin_lock(&f->spin);
		 f->spin.magic = BAD_MAGIC;
		 do_raw_spin_unlock(&f->spin);
	 },
	 {"bad magic"}, 0, false},
	{"spin: trylock checks nothing", false,
	 [](lock_fixture *f) {
		 f->spin.magic = BAD_MAGIC;
		 do_raw_spin_trylock(&f->spin);
	 },
	 {}, _Q_LOCKED_VAL, true},
	{"spin: correct use", false,
	 [](lock_fixture *f) {
		 do_raw_spin_lock(&f->spin);
		 do_raw_spin_unlock(&f->spin);
		 do_raw_spin_trylock(&f->spin);
		 do_raw_spin_unlock(&f->spin);
	 },
	 {}, 0, false},
	{"write: recursion on this task and CPU", true,
	 [](lock_fixture *f) {
		 do_raw_write_lock(&f->rw);
		 debug_write_lock_before(&f->rw);
	 },
	 {"recursion", "cpu recursion"}, _QW_LOCKED, true},
	{"write: bad magic is reported and the lock still taken", true,
	 [](lock_fixture *f) {
		 f->rw.magic = BAD_MAGIC;
		 do_raw_write_lock(&f->rw);
	 },
	 {"bad magic"}, _QW_LOCKED, true},
	{"write: unlock by another task", true,
	 [](lock_fixture *f) {
		 f->rw.raw_lock.cnts = _QW_LOCKED;
		 f->rw.owner = &other_task;
		 f->rw.owner_cpu = smp_processor_id();
		 do_raw_write_unlock(&f->rw);
	 },
	 {"wrong owner"}, 0, false},
	{"write: unlock on another CPU", true,
	 [](lock_fixture *f) {
		 do_raw_write_lock(&f->rw);
		 f->rw.owner_cpu = smp_processor_id() + 1;
		 do_raw_write_unlock(&f->rw);
	 },
	 {"wrong CPU"}, 0, false},
	{"read: bad magic is reported and the lock still taken", true,
	 [](lock_fixture *f) {
		 f->rw.magic = BAD_MAGIC;
		 do_raw_read_lock(&f->rw);
	 },
	 {"bad magic"}, _QR_BIAS, false},
	{"read: bad magic on unlock", true,
	 [](lock_fixture *f) {
		 do_raw_read_lock(&f->rw);
		 f->rw.magic = BAD_MAGIC;
		 do_raw_read_unlock(&f->rw);
	 },
	 {"bad magic"}, 0, false},
	{"read and write trylocks check nothing", true,
	 [](lock_fixture *f) {
		 f->rw.magic = BAD_MAGIC;
		 do_raw_read_trylock(&f->rw);
		 f->rw.raw_lock.cnts = 0;
		 do_raw_write_trylock(&f->rw);
	 },
	 {}, _QW_LOCKED, true},
	{"rw: correct use", true,
	 [](lock_fixture *f) {
		 do_raw_read_lock(&f->rw);
		 do_raw_read_unlock(&f->rw);
		 do_raw_write_lock(&f->rw);
		 do_raw_write_unlock(&f->rw);
		 do_raw_write_trylock(&f->rw);
		 do_raw_write_unlock(&f->rw);
	 },
	 {}, 0, false},
};

void debug_checks(struct ktest *t)
{
	for (const debug_case &c : debug_cases) {
		lock_fixture f;
		raw_spin_lock_init(&f.spin);
		rwlock_init(&f.rw);

		report_capture reports;
		c.run(&f);

		const void *lock = c.rw ? (const void *)&f.rw : (const void *)&f.spin;
		const char *kind = c.rw ? "rwlock" : "spinlock";
		int want = 0;
		while (want < 4 && c.reasons[want])
			want++;
		if (reports.count != want)
			ktest_fail(t, __FILE__, __LINE__, "%s: %d reports, want %d", c.name,
			           reports.count, want);
		for (int i = 0; i < want && i < reports.count; i++) {
			if (strcmp(reports.reason[i], c.reasons[i]) || strcmp(reports.kind[i], kind) ||
			    reports.lock[i] != lock)
				ktest_fail(t, __FILE__, __LINE__, "%s: report %d is %s \"%s\", want %s \"%s\"",
				           c.name, i, reports.kind[i], reports.reason[i], kind, c.reasons[i]);
		}

		u32 word = c.rw ? f.rw.raw_lock.cnts : f.spin.raw_lock.val;
		struct task_struct *owner = c.rw ? f.rw.owner : f.spin.owner;
		u32 owner_cpu = c.rw ? f.rw.owner_cpu : f.spin.owner_cpu;
		if (word != c.word_after)
			ktest_fail(t, __FILE__, __LINE__, "%s: lock word %x, want %x", c.name, word,
			           c.word_after);
		if (owner != (c.owned_after ? current : SPINLOCK_OWNER_INIT) ||
		    owner_cpu != (c.owned_after ? smp_processor_id() : SPINLOCK_OWNER_CPU_NONE))
			ktest_fail(t, __FILE__, __LINE__, "%s: owner %p/%d", c.name, owner, (int)owner_cpu);
	}
}

KTEST_SUITE(locking_debug, "locking.debug",
	KTEST_CASE(debug_checks));

// --- counting semaphores -----------------------------------------------------------

bool wait_list_empty(const struct semaphore *sem) { return sem->wait_list.next == &sem->wait_list; }

// Queues a sleeper the way a blocked taker does, at the tail.
void queue_waiter(struct semaphore *sem, struct semaphore_waiter *w)
{
	// up wakes the sleeper under its wake-up lock (it finds the task
	// running and leaves it be).
	raw_spin_lock_init(&other_task.pi_lock);
	w->task = &other_task;
	w->granted = false;
	w->list.next = &sem->wait_list;
	w->list.prev = sem->wait_list.prev;
	sem->wait_list.prev->next = &w->list;
	sem->wait_list.prev = &w->list;
}

// With N units, N trylocks succeed and the next fails without touching the
// count; each up gives a unit back. Neither changes the interrupt state.
void semaphore_counts(struct ktest *t)
{
	static const int units[] = {0, 1, 3};

	static const bool irq_states[] = {false, true};

	for (bool masked : irq_states) {
		irq_state irqs(masked);
		for (int n : units) {
			struct semaphore sem;
			sema_init(&sem, n);
			KT_EXPECT_EQ(t, sem.count, n);
			KT_EXPECT(t, wait_list_empty(&sem));
			for (int i = 0; i < n; i++)
				KT_EXPECT_EQ(t, down_trylock(&sem), 0);
			KT_EXPECT_EQ(t, down_trylock(&sem), 1);
			KT_EXPECT_EQ(t, sem.count, 0);
			for (int i = 0; i < n; i++)
				up(&sem);
			KT_EXPECT_EQ(t, sem.count, n);
			KT_EXPECT_EQ(t, arch_irqs_disabled(), masked);
		}
	}
}

// Every taker takes a unit at once while there is one.
void takers_with_units(struct ktest *t)
{
	struct semaphore sem;
	int base = preempt_count();

	sema_init(&sem, 4);
	down(&sem);
	KT_EXPECT_EQ(t, sem.count, 3);
	KT_EXPECT_EQ(t, down_interruptible(&sem), 0);
	KT_EXPECT_EQ(t, down_killable(&sem), 0);
	KT_EXPECT_EQ(t, down_timeout(&sem, 10), 0);
	KT_EXPECT_EQ(t, sem.count, 0);
	KT_EXPECT(t, wait_list_empty(&sem));
	KT_EXPECT_EQ(t, preempt_count(), base);
	KT_EXPECT_EQ(t, sem.lock.raw_lock.val, 0);
}

// A time-out that is already used up fails at once, without sleeping and
// without leaving a waiter behind.
void timeout_used_up(struct ktest *t)
{
	static const long used_up[] = {0, -5};
	struct semaphore sem;

	sema_init(&sem, 0);
	for (long jiffies : used_up) {
		irq_state irqs(false);
		KT_EXPECT_EQ(t, down_timeout(&sem, jiffies), -ETIME);
		KT_EXPECT_EQ(t, sem.count, 0);
		KT_EXPECT(t, wait_list_empty(&sem));
		KT_EXPECT(t, !arch_irqs_disabled());
	}
}

// up hands the unit to the oldest sleeper directly: it is unlinked and
// granted, the count stays 0 and a trylock in between finds nothing.
void up_hands_unit_to_oldest_sleeper(struct ktest *t)
{
	struct semaphore sem;
	struct semaphore_waiter first, second;

	sema_init(&sem, 0);
	queue_waiter(&sem, &first);
	queue_waiter(&sem, &second);

	up(&sem);
	KT_EXPECT(t, first.granted);
	KT_EXPECT(t, !second.granted);
	KT_EXPECT(t, sem.wait_list.next == &second.list && second.list.prev == &sem.wait_list);
	KT_EXPECT_EQ(t, sem.count, 0);
	KT_EXPECT_EQ(t, down_trylock(&sem), 1);

	up(&sem);
	KT_EXPECT(t, second.granted);
	KT_EXPECT(t, wait_list_empty(&sem));
	KT_EXPECT_EQ(t, sem.count, 0);

	up(&sem);
	KT_EXPECT_EQ(t, sem.count, 1);
}

DEFINE_SEMAPHORE(static_sem);

void static_semaphore(struct ktest *t)
{
	KT_EXPECT_EQ(t, static_sem.count, 1);
	KT_EXPECT(t, wait_list_empty(&static_sem));
	KT_EXPECT_EQ(t, down_trylock(&static_sem), 0);
	KT_EXPECT_EQ(t, down_trylock(&static_sem), 1);
	up(&static_sem);
	KT_EXPECT_EQ(t, static_sem.count, 1);
}

KTEST_SUITE(locking_semaphore, "locking.semaphore",
	KTEST_CASE(semaphore_counts),
	KTEST_CASE(takers_with_units),
	KTEST_CASE(timeout_used_up),
	KTEST_CASE(up_hands_unit_to_oldest_sleeper),
	KTEST_CASE(static_semaphore));

} // namespace

