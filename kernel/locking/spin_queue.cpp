// The optimistic spinners' queue of mutexes and rw-semaphores: a queue of
// per-CPU nodes. A new spinner swaps itself in as the tail and, when it was
// not alone, links behind its predecessor and spins on its own `locked`
// until the predecessor hands the head over. A spinner that must stop while
// queued unlinks itself: it detaches from its predecessor, waits for a
// successor that may be linking in (or moves the tail back), and joins the
// two neighbours.
#include <zorva/spin_queue.h>
#include <zorva/percpu.h>
#include <zorva/smp.h>
#include <zorva/sched.h>
#include <asm/sysreg.h>

namespace {

DEFINE_PER_CPU(struct spin_queue_node, spin_queue_nodes);

int this_cpu_code() { return (int)smp_processor_id() + 1; }

struct spin_queue_node *node_of_code(int code) { return per_cpu_ptr(&spin_queue_nodes, code - 1); }

// Waits until `node` either is the tail (then moves the tail back to
// `prev`, or empties the queue, and returns null) or has a successor,
// which it takes off its `next` and returns.
struct spin_queue_node *wait_for_successor(struct spin_queue *queue, struct spin_queue_node *node,
                                           struct spin_queue_node *prev)
{
	int self = node->cpu;
	int back = prev ? prev->cpu : 0;

	for (;;) {
		int tail = self;
		if (__atomic_load_n(&queue->tail, __ATOMIC_RELAXED) == self &&
		    __atomic_compare_exchange_n(&queue->tail, &tail, back, false, __ATOMIC_ACQUIRE,
		                                __ATOMIC_RELAXED))
			return nullptr;
		if (__atomic_load_n(&node->next, __ATOMIC_RELAXED)) {
			struct spin_queue_node *next = __atomic_exchange_n(&node->next, nullptr, __ATOMIC_SEQ_CST);
			if (next)
				return next;
		}
		cpu_relax();
	}
}

} // namespace

extern "C" {

bool spin_queue_lock(struct spin_queue *queue)
{
	struct spin_queue_node *node = this_cpu_ptr(&spin_queue_nodes);
	int self = this_cpu_code();

	node->locked = 0;
	node->next = nullptr;
	node->cpu = self;

	int old = __atomic_exchange_n(&queue->tail, self, __ATOMIC_SEQ_CST);
	if (!old)
		return true;

	struct spin_queue_node *prev = node_of_code(old);
	WRITE_ONCE(node->prev, prev);
	// The node is complete before the predecessor can see it.
	__atomic_store_n(&prev->next, node, __ATOMIC_RELEASE);

	while (!__atomic_load_n(&node->locked, __ATOMIC_ACQUIRE)) {
		if (need_resched())
			goto unqueue;
		cpu_relax();
	}
	return true;

unqueue:
	// (A) Detach from the predecessor, unless it hands over meanwhile.
	for (;;) {
		struct spin_queue_node *expected = node;
		if (__atomic_load_n(&prev->next, __ATOMIC_RELAXED) == node &&
		    __atomic_compare_exchange_n(&prev->next, &expected, nullptr, false, __ATOMIC_SEQ_CST,
		                                __ATOMIC_RELAXED))
			break;
		if (__atomic_load_n(&node->locked, __ATOMIC_ACQUIRE))
			return true;
		cpu_relax();
		// A predecessor that unqueued itself has relinked us to its own.
		prev = READ_ONCE(node->prev);
	}

	// (B) No successor can find us any more through the predecessor; one
	// may still be linking in behind us.
	struct spin_queue_node *next = wait_for_successor(queue, node, prev);
	if (!next)
		return false;

	// (C) Join the neighbours.
	WRITE_ONCE(next->prev, prev);
	WRITE_ONCE(prev->next, next);
	return false;
}

void spin_queue_unlock(struct spin_queue *queue)
{
	int self = this_cpu_code();
	int tail = self;

	if (__atomic_compare_exchange_n(&queue->tail, &tail, 0, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED))
		return;

	struct spin_queue_node *node = this_cpu_ptr(&spin_queue_nodes);
	struct spin_queue_node *next = __atomic_exchange_n(&node->next, nullptr, __ATOMIC_SEQ_CST);
	if (!next)
		next = wait_for_successor(queue, node, nullptr);
	if (next)
		__atomic_store_n(&next->locked, 1, __ATOMIC_RELEASE);
}

}
