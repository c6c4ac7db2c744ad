// The contended path of the queued spinlock.
//
// The first contender may wait as the "pending" waiter, spinning on the lock
// word itself; every later one queues: it takes one of its CPU's four queue
// nodes, publishes it as the new tail of the lock word and spins on its own
// node until its predecessor hands the queue head over. The head then waits
// for the holder (and a pending waiter) to leave and takes the lock, passing
// the head on to its successor. So a release touches one remote cache line
// however many CPUs wait.
#include <zorva/kernel.h>
#include <zorva/config.h>
#include <zorva/cpumask.h>
#include <zorva/bug.h>
#include <asm/spinlock.h>
#include <asm/sysreg.h>
#include <asm/cpufeature.h>
#include <zorva/percpu.h>

// One node for each context that can spin at once on a CPU: task, softirq,
// hardirq and NMI. Only node 0's count is used: it says how many of the CPU's
// nodes are in use.
struct qspinlock_node {
	struct qspinlock_node *next;
	int locked;
	int count;
};

#define QSPINLOCK_NODES_PER_CPU 4

namespace {

// The nodes are per CPU and used only with preemption disabled; a CPU's four
// nodes fill one cache line of their own.
struct qspinlock_cpu_nodes {
	struct qspinlock_node node[QSPINLOCK_NODES_PER_CPU];
} __aligned(64);

DEFINE_PER_CPU_SHARED_ALIGNED(qspinlock_cpu_nodes, qspinlock_nodes);

// The tail names a node by CPU + 1 (so that 0 means an empty queue) and index.
__always_inline u32 encode_tail(unsigned int cpu, int idx)
{
	return ((cpu + 1) << _Q_TAIL_CPU_OFFSET) | ((u32)idx << _Q_TAIL_IDX_OFFSET);
}

__always_inline struct qspinlock_node *decode_tail(u32 tail)
{
	unsigned int cpu = (tail >> _Q_TAIL_CPU_OFFSET) - 1;
	int idx = (tail & _Q_TAIL_IDX_MASK) >> _Q_TAIL_IDX_OFFSET;

	return &per_cpu(qspinlock_nodes, cpu).node[idx];
}

// Puts this CPU's tail into the word and returns the previous tail; the other
// halfword (locked and pending) is untouched.
__always_inline u32 xchg_tail(struct qspinlock *lock, u32 tail)
{
	return (u32)__atomic_exchange_n(&lock->tail, (u16)(tail >> _Q_TAIL_OFFSET), __ATOMIC_RELAXED)
	       << _Q_TAIL_OFFSET;
}

} // namespace

extern "C" void queued_spin_lock_slowpath(struct qspinlock *lock, u32 val)
{
	struct qspinlock_node *prev, *next, *node;
	u32 old, tail;
	unsigned int cpu;
	int idx;

	// Without the large-system-extension atomics every contender queues.
	if (!cpus_have_cap(ARM64_HAS_LSE_ATOMIC_INSNS))
		goto queue;

	// A pending waiter is being handed the lock (0,1,0 -> 0,0,1): give it
	// one wait for the word to move on before deciding.
	if (val == _Q_PENDING_VAL) {
		__cmpwait(&lock->val, val);
		val = __atomic_load_n(&lock->val, __ATOMIC_RELAXED);
	}

	// Someone is pending or queued already: queue behind them.
	if (val & ~_Q_LOCKED_MASK)
		goto queue;

	// Become the pending waiter: 0,0,* -> 0,1,*.
	val = __atomic_fetch_or(&lock->val, _Q_PENDING_VAL, __ATOMIC_ACQUIRE);
	if (val & ~_Q_LOCKED_MASK) {
		// Lost a race with another contender. Undo the pending bit if it
		// was this CPU that set it.
		if (!(val & _Q_PENDING_MASK))
			WRITE_ONCE(lock->pending, 0);
		goto queue;
	}

	// Wait for the holder to release (the locked byte only holds 0 or 1),
	// then take over: 0,1,0 -> 0,0,1 in one halfword store.
	if (val)
		smp_cond_load_acquire(&lock->val, [](u32 v) { return !(v & _Q_LOCKED_MASK); });
	WRITE_ONCE(lock->locked_pending, (u16)_Q_LOCKED_VAL);
	return;

queue:
	cpu = smp_processor_id();
	node = &per_cpu(qspinlock_nodes, cpu).node[0];
	idx = node->count++;
	// More than four nested contexts spinning on one CPU cannot happen.
	BUG_ON(idx >= QSPINLOCK_NODES_PER_CPU);
	tail = encode_tail(cpu, idx);
	node += idx;
	node->locked = 0;
	node->next = nullptr;

	// The lock may have come free while the node was set up.
	if (queued_spin_trylock(lock))
		goto release;

	// The node's initialisation must be visible before the node is
	// published as the tail.
	smp_wmb();
	old = xchg_tail(lock, tail);
	next = nullptr;

	if (old & _Q_TAIL_MASK) {
		prev = decode_tail(old);
		WRITE_ONCE(prev->next, node);
		smp_cond_load_acquire(&node->locked, [](int v) { return v != 0; });
		// While waiting for the lock below, make the successor's line
		// ready for the hand-over store.
		next = READ_ONCE(node->next);
		if (next)
			__builtin_prefetch(next, 1);
	}

	// Queue head: wait for the holder and any pending waiter to go.
	val = smp_cond_load_acquire(&lock->val, [](u32 v) { return !(v & _Q_LOCKED_PENDING_MASK); });

	// Nobody queued behind: take the lock and clear the tail in one go.
	if ((val & _Q_TAIL_MASK) == tail &&
	    __atomic_compare_exchange_n(&lock->val, &val, _Q_LOCKED_VAL, false, __ATOMIC_RELAXED,
	                                __ATOMIC_RELAXED))
		goto release;

	// Someone is behind: take the lock, leave the tail alone, and hand the
	// queue head to the successor once it has linked itself in.
	WRITE_ONCE(lock->locked, (u8)_Q_LOCKED_VAL);
	if (!next)
		next = smp_cond_load_relaxed(&node->next, [](qspinlock_node *v) { return v != nullptr; });
	__atomic_store_n(&next->locked, 1, __ATOMIC_RELEASE);

release:
	per_cpu(qspinlock_nodes, cpu).node[0].count--;
}
