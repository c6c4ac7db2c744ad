// Notifier chains: call order by priority, the early stop, the call limit and
// counter, unregistering what is not there, conditional registration, the
// skip of a callback that is not kernel code, and the die chain. The order
// and stop rules are checked on each of the four kinds.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/notifier.h>
#include <zorva/errno.h>

namespace {

// What the callbacks saw, in call order.
struct call_log {
	int ids[16];
	int count;
	unsigned long val;
	void *data;
} calls;

struct tagged_entry {
	struct notifier_entry nb;
	int id;
	int result;
};

int record(struct notifier_entry *nb, unsigned long val, void *data)
{
	struct tagged_entry *e = container_of(nb, struct tagged_entry, nb);
	if (calls.count < (int)ARRAY_SIZE(calls.ids))
		calls.ids[calls.count++] = e->id;
	calls.val = val;
	calls.data = data;
	return e->result;
}

tagged_entry entry(int id, int priority, int result = NOTIFY_OK)
{
	return {{record, nullptr, priority}, id, result};
}

// One chain of each kind behind the same three operations.
struct chain_ops {
	const char *kind;
	int (*add)(struct notifier_entry *);
	int (*remove)(struct notifier_entry *);
	int (*call)(unsigned long val, void *v, int nr_to_call, int *nr_calls);
};

struct atomic_notifier_head atomic_chain = ATOMIC_NOTIFIER_INIT(atomic_chain);
struct blocking_notifier_head blocking_chain = BLOCKING_NOTIFIER_INIT(blocking_chain);
struct raw_notifier_head raw_chain = RAW_NOTIFIER_INIT(raw_chain);
struct srcu_notifier_head srcu_chain;

const chain_ops kKinds[] = {
	{"atomic", [](struct notifier_entry *n) { return atomic_notifier_chain_register(&atomic_chain, n); },
	 [](struct notifier_entry *n) { return atomic_notifier_chain_unregister(&atomic_chain, n); },
	 [](unsigned long val, void *v, int nr, int *calls) {
		 return __atomic_notifier_call_chain(&atomic_chain, val, v, nr, calls);
	 }},
	{"blocking", [](struct notifier_entry *n) { return blocking_notifier_chain_register(&blocking_chain, n); },
	 [](struct notifier_entry *n) { return blocking_notifier_chain_unregister(&blocking_chain, n); },
	 [](unsigned long val, void *v, int nr, int *calls) {
		 return __blocking_notifier_call_chain(&blocking_chain, val, v, nr, calls);
	 }},
	{"raw", [](struct notifier_entry *n) { return raw_notifier_chain_register(&raw_chain, n); },
	 [](struct notifier_entry *n) { return raw_notifier_chain_unregister(&raw_chain, n); },
	 [](unsigned long val, void *v, int nr, int *calls) {
		 return __raw_notifier_call_chain(&raw_chain, val, v, nr, calls);
	 }},
	{"srcu", [](struct notifier_entry *n) { return srcu_notifier_chain_register(&srcu_chain, n); },
	 [](struct notifier_entry *n) { return srcu_notifier_chain_unregister(&srcu_chain, n); },
	 [](unsigned long val, void *v, int nr, int *calls) {
		 return __srcu_notifier_call_chain(&srcu_chain, val, v, nr, calls);
	 }},
};

int srcu_chain_setup(void)
{
	srcu_init_notifier_head(&srcu_chain);
	return 0;
}

bool calls_were(const int *ids, int n)
{
	if (calls.count != n)
		return false;
	for (int i = 0; i < n; i++)
		if (calls.ids[i] != ids[i])
			return false;
	return true;
}

// Priorities 10, 0, 10 in this order are called 10, 10, 0; a stop result
// ends the walk and is returned; value and data reach every callback.
void order_and_stop(struct ktest *t)
{
	for (const auto &k : kKinds) {
		tagged_entry a = entry(1, 10), b = entry(2, 0), c = entry(3, 10);
		KT_EXPECT_EQ(t, k.add(&a.nb), 0);
		KT_EXPECT_EQ(t, k.add(&b.nb), 0);
		KT_EXPECT_EQ(t, k.add(&c.nb), 0);

		int marker;
		calls = {};
		int ret = k.call(42, &marker, -1, nullptr);
		static const int kOrder[] = {1, 3, 2};
		if (!calls_were(kOrder, 3) || ret != NOTIFY_OK || calls.val != 42 || calls.data != &marker)
			ktest_fail(t, __FILE__, __LINE__, "%s: %d calls, result %#x", k.kind, calls.count, ret);

		c.result = NOTIFY_STOP;
		calls = {};
		ret = k.call(0, nullptr, -1, nullptr);
		static const int kStopped[] = {1, 3};
		if (!calls_were(kStopped, 2) || ret != 0x8001)
			ktest_fail(t, __FILE__, __LINE__, "%s: stop: %d calls, result %#x", k.kind, calls.count,
			           ret);

		KT_EXPECT_EQ(t, k.remove(&c.nb), 0);
		KT_EXPECT_EQ(t, k.remove(&c.nb), -ENOENT);
		KT_EXPECT_EQ(t, k.remove(&a.nb), 0);
		KT_EXPECT_EQ(t, k.remove(&b.nb), 0);
		calls = {};
		KT_EXPECT_EQ(t, k.call(0, nullptr, -1, nullptr), NOTIFY_DONE);
		KT_EXPECT_EQ(t, calls.count, 0);
	}
}

// A limit of 2 on a chain of five calls two callbacks and counts them.
void limit_and_count(struct ktest *t)
{
	tagged_entry e[5] = {entry(1, 5), entry(2, 4), entry(3, 3), entry(4, 2), entry(5, 1)};
	for (auto &x : e)
		raw_notifier_chain_register(&raw_chain, &x.nb);
	int counted = 0;
	calls = {};
	__raw_notifier_call_chain(&raw_chain, 0, nullptr, 2, &counted);
	static const int kFirstTwo[] = {1, 2};
	KT_EXPECT(t, calls_were(kFirstTwo, 2));
	KT_EXPECT_EQ(t, counted, 2);

	// The counter adds to what it held; no limit calls all five.
	__raw_notifier_call_chain(&raw_chain, 0, nullptr, -1, &counted);
	KT_EXPECT_EQ(t, counted, 7);
	for (auto &x : e)
		raw_notifier_chain_unregister(&raw_chain, &x.nb);
}

void conditional_registration(struct ktest *t)
{
	tagged_entry a = entry(1, 0), b = entry(2, 0);
	KT_EXPECT_EQ(t, blocking_notifier_chain_cond_register(&blocking_chain, &a.nb), 0);
	KT_EXPECT_EQ(t, blocking_notifier_chain_cond_register(&blocking_chain, &b.nb), 0);
	KT_EXPECT_EQ(t, blocking_notifier_chain_cond_register(&blocking_chain, &a.nb), 0);
	calls = {};
	blocking_notifier_call_chain(&blocking_chain, 0, nullptr);
	static const int kOnce[] = {1, 2};
	KT_EXPECT(t, calls_were(kOnce, 2));
	blocking_notifier_chain_unregister(&blocking_chain, &a.nb);
	blocking_notifier_chain_unregister(&blocking_chain, &b.nb);
}

// A callback that is not kernel code is skipped with a warning: neither
// called nor counted, and the walk goes on.
void entry_outside_kernel_text(struct ktest *t)
{
	static u32 not_code[4];
	tagged_entry a = entry(1, 2), c = entry(3, 0);
	struct notifier_entry bad = {(int (*)(struct notifier_entry *, unsigned long, void *))(void *)not_code,
	                             nullptr, 1};
	atomic_notifier_chain_register(&atomic_chain, &a.nb);
	atomic_notifier_chain_register(&atomic_chain, &bad);
	atomic_notifier_chain_register(&atomic_chain, &c.nb);
	int counted = 0;
	calls = {};
	ktest_log::start();
	__atomic_notifier_call_chain(&atomic_chain, 0, nullptr, -1, &counted);
	ktest_log::stop();
	static const int kGood[] = {1, 3};
	KT_EXPECT(t, calls_were(kGood, 2));
	KT_EXPECT_EQ(t, counted, 2);
	KT_EXPECT(t, ktest_log::contains("Invalid notifier called!"));
	atomic_notifier_chain_unregister(&atomic_chain, &a.nb);
	atomic_notifier_chain_unregister(&atomic_chain, &bad);
	atomic_notifier_chain_unregister(&atomic_chain, &c.nb);
}

struct die_args seen_die;

int die_listener(struct notifier_entry *, unsigned long val, void *data)
{
	seen_die = *(struct die_args *)data;
	return val == DIE_OOPS ? NOTIFY_STOP : NOTIFY_DONE;
}

// notify_die hands the event record to the die chain and returns what a
// listener answered.
void die_chain(struct ktest *t)
{
	struct notifier_entry nb = {die_listener, nullptr, 0};
	struct pt_regs *regs = (struct pt_regs *)&seen_die;
	KT_EXPECT_EQ(t, register_die_notifier(&nb), 0);
	KT_EXPECT_EQ(t, notify_die(DIE_OOPS, "test oops", regs, 0x96000004, 7, 11), NOTIFY_STOP);
	KT_EXPECT(t, seen_die.regs == regs && seen_die.err == 0x96000004 && seen_die.trapnr == 7 &&
	             seen_die.signr == 11);
	KT_EXPECT_STREQ(t, seen_die.str, "test oops");
	KT_EXPECT_EQ(t, unregister_die_notifier(&nb), 0);
	KT_EXPECT_EQ(t, unregister_die_notifier(&nb), -ENOENT);
	KT_EXPECT_EQ(t, notify_die(DIE_OOPS, "after", regs, 0, 0, 11), NOTIFY_DONE);
}

} // namespace

static const struct ktest_case notifier_cases[] = {
	KTEST_CASE(order_and_stop),
	KTEST_CASE(limit_and_count),
	KTEST_CASE(conditional_registration),
	KTEST_CASE(entry_outside_kernel_text),
	KTEST_CASE(die_chain),
};
static const struct ktest_suite notifier_suite __used __section(".ktest.suites") __aligned(8) = {
	"notifier", notifier_cases, ARRAY_SIZE(notifier_cases), srcu_chain_setup, KTEST_RETURNS,
	// Unregistering from an SRCU chain waits for a grace period.
	true};
