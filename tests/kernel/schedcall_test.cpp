// The scheduling system calls from EL0 through the system-call table: a user
// program works through a table of calls the test wrote into its stack page
// (number, six arguments) and stores each result there; the calls act on
// the calling thread (pid 0). Covers the policy, parameter, attribute,
// affinity, priority-range and interval calls with their error cases, and
// membarrier.
#include "ktest.h"
#include "sched_fixture.h"
#include "user_mode.h"
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <zorva/unistd.h>
#include <zorva/uaccess.h>
#include <zorva/mm_types.h>
#include <zorva/errno.h>
#include <zorva/cpumask.h>
#include <zorva/cred.h>
#include <zorva/capability.h>
#include <zorva/resource.h>
#include <zorva/signal.h>

USER_PROGRAM(prog_calls);

// x19 walks the table at the start of the stack page; an entry is the
// number, six arguments and the result; number -1 ends it.
asm(R"(
	.section .rodata
	.p2align 2
	.globl	prog_calls_start, prog_calls_end
prog_calls_start:
	mov	x19, #0x10000
	movk	x19, #0x1, lsl #32
1:	ldr	x8, [x19]
	cmn	x8, #1
	b.eq	2f
	ldp	x0, x1, [x19, #8]
	ldp	x2, x3, [x19, #24]
	ldp	x4, x5, [x19, #40]
	svc	#0
	str	x0, [x19, #56]
	add	x19, x19, #64
	b	1b
2:	mov	x0, #0
	mov	x8, #93
	svc	#0
prog_calls_end:
)");

namespace {

struct user_call {
	u64 nr;
	u64 arg[6];
	s64 ret;
};
static_assert(sizeof(user_call) == 64);

constexpr int kMaxCalls = 128;
constexpr u64 kTable = USER_STACK_VA;
// User buffers live in the second half of the stack page.
constexpr u64 kData = USER_STACK_VA + 0x8000;

struct batch {
	user_call calls[kMaxCalls + 1];
	const char *what[kMaxCalls];
	s64 want[kMaxCalls];
	int n;
};

void add(batch *b, const char *what, s64 want, u64 nr, u64 a0 = 0, u64 a1 = 0, u64 a2 = 0, u64 a3 = 0)
{
	BUG_ON(b->n >= kMaxCalls);
	b->calls[b->n] = {nr, {a0, a1, a2, a3, 0, 0}, 0};
	b->what[b->n] = what;
	b->want[b->n] = want;
	b->n++;
}

bool put(u64 uaddr, const void *src, size_t len) { return !copy_to_user((void __user *)uaddr, src, len); }
bool get(void *dst, u64 uaddr, size_t len) { return !copy_from_user(dst, (const void __user *)uaddr, len); }

// Runs the table as a user program; the results come back into b.
bool run_batch(batch *b)
{
	b->calls[b->n].nr = ~0ULL;
	if (!put(kTable, b->calls, sizeof(user_call) * (b->n + 1)))
		return false;
	struct user_result res;
	if (!user_mode_run(prog_calls_start, USER_PROGRAM_LEN(prog_calls), &res))
		return false;
	return get(b->calls, kTable, sizeof(user_call) * b->n);
}

void check_batch(struct ktest *t, batch *b)
{
	for (int i = 0; i < b->n; i++)
		if (b->calls[i].ret != b->want[i])
			ktest_fail(t, __FILE__, __LINE__, "%s: %lld, expected %lld", b->what[i], (long long)b->calls[i].ret,
			           (long long)b->want[i]);
}

// Buffers in the data area.
constexpr u64 kParam = kData;
constexpr u64 kParamOut = kData + 0x40;
constexpr u64 kAttr = kData + 0x100;
constexpr u64 kAttrOut = kData + 0x200;
constexpr u64 kMask = kData + 0x400;
constexpr u64 kMaskOut = kData + 0x800;
constexpr u64 kTime = kData + 0x1000;
constexpr u64 kBad = 0x10;
constexpr u64 kUnknownPid = 12345;

// An unprivileged caller while it lives: the subjective credentials
// without CAP_SYS_NICE, and real-time priorities up to `rtprio` allowed by
// RLIMIT_RTPRIO (the thread shares the runner's limits, put back after).
struct unprivileged {
	const struct cred *old;
	struct rlimit saved;
	explicit unprivileged(unsigned long rtprio)
	{
		struct cred *c = prepare_creds();
		c->cap_effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
		old = override_creds(c);
		put_cred(c);
		saved = current->signal->rlimits[RLIMIT_RTPRIO];
		current->signal->rlimits[RLIMIT_RTPRIO].rlim_cur = rtprio;
	}
	~unprivileged()
	{
		current->signal->rlimits[RLIMIT_RTPRIO] = saved;
		revert_creds(old);
	}
};

struct sched_attr attr_of(u32 size, u32 policy, u64 flags, s32 nice, u32 prio)
{
	struct sched_attr a = {};
	a.size = size;
	a.sched_policy = policy;
	a.sched_flags = flags;
	a.sched_nice = nice;
	a.sched_priority = prio;
	return a;
}

// Policies and parameters, their error cases, and the priority ranges.
void policy_calls(struct ktest *t)
{
	static batch b;
	b.n = 0;
	struct sched_param p10 = {10}, p0 = {0}, p5 = {5}, p100 = {100}, p20 = {20}, p30 = {30};
	KT_EXPECT(t, put(kParam, &p10, sizeof(p10)));
	KT_EXPECT(t, put(kParam + 4, &p0, 4));
	KT_EXPECT(t, put(kParam + 8, &p5, 4));
	KT_EXPECT(t, put(kParam + 12, &p100, 4));
	KT_EXPECT(t, put(kParam + 16, &p20, 4));
	KT_EXPECT(t, put(kParam + 20, &p30, 4));
	const u64 P10 = kParam, P0 = kParam + 4, P5 = kParam + 8, P100 = kParam + 12, P20 = kParam + 16,
	          P30 = kParam + 20;

	add(&b, "getscheduler normal", SCHED_NORMAL, __NR_sched_getscheduler, 0);
	const struct {
		int policy;
		s64 max, min;
	} ranges[] = {{SCHED_FIFO, 99, 1}, {SCHED_RR, 99, 1}, {SCHED_NORMAL, 0, 0}, {SCHED_BATCH, 0, 0},
	              {SCHED_IDLE, 0, 0},  {SCHED_DEADLINE, 0, 0}, {4, -EINVAL, -EINVAL}, {-1, -EINVAL, -EINVAL}};
	for (const auto &r : ranges) {
		add(&b, "priority max", r.max, __NR_sched_get_priority_max, (u64)(s64)r.policy);
		add(&b, "priority min", r.min, __NR_sched_get_priority_min, (u64)(s64)r.policy);
	}
	add(&b, "FIFO priority 0", -EINVAL, __NR_sched_setscheduler, 0, SCHED_FIFO, P0);
	add(&b, "normal priority 5", -EINVAL, __NR_sched_setscheduler, 0, SCHED_NORMAL, P5);
	add(&b, "FIFO priority 100", -EINVAL, __NR_sched_setscheduler, 0, SCHED_FIFO, P100);
	add(&b, "policy 4", -EINVAL, __NR_sched_setscheduler, 0, 4, P10);
	add(&b, "negative policy", -EINVAL, __NR_sched_setscheduler, 0, (u64)-1, P10);
	add(&b, "negative pid", -EINVAL, __NR_sched_setscheduler, (u64)-1, SCHED_FIFO, P10);
	add(&b, "null param", -EINVAL, __NR_sched_setscheduler, 0, SCHED_FIFO, 0);
	add(&b, "bad param", -EFAULT, __NR_sched_setscheduler, 0, SCHED_FIFO, kBad);
	add(&b, "unknown pid", -ESRCH, __NR_sched_setscheduler, kUnknownPid, SCHED_FIFO, P10);
	add(&b, "getscheduler unknown", -ESRCH, __NR_sched_getscheduler, kUnknownPid);
	add(&b, "getscheduler negative", -EINVAL, __NR_sched_getscheduler, (u64)-1);
	add(&b, "getparam null", -EINVAL, __NR_sched_getparam, 0, 0);

	add(&b, "set RR 10", 0, __NR_sched_setscheduler, 0, SCHED_RR, P10);
	add(&b, "getscheduler RR", SCHED_RR, __NR_sched_getscheduler, 0);
	add(&b, "getparam RR", 0, __NR_sched_getparam, 0, kParamOut);
	add(&b, "rr interval", 0, __NR_sched_rr_get_interval, 0, kTime);
	add(&b, "rr interval null", -EFAULT, __NR_sched_rr_get_interval, 0, 0);
	add(&b, "rr interval negative pid", -EINVAL, __NR_sched_rr_get_interval, (u64)-1, kTime);
	KT_EXPECT(t, run_batch(&b));
	check_batch(t, &b);

	// Reset-on-fork is reported with the policy and cannot be cleared by
	// an unprivileged task; a parameter change within RLIMIT_RTPRIO keeps
	// it, one beyond is refused.
	b.n = 0;
	add(&b, "FIFO reset-on-fork", 0, __NR_sched_setscheduler, 0, SCHED_FIFO | SCHED_RESET_ON_FORK, P10);
	add(&b, "getscheduler reset-on-fork", SCHED_FIFO | SCHED_RESET_ON_FORK, __NR_sched_getscheduler, 0);
	add(&b, "clear reset-on-fork", -EPERM, __NR_sched_setscheduler, 0, SCHED_FIFO, P10);
	add(&b, "setparam 20", 0, __NR_sched_setparam, 0, P20);
	add(&b, "getscheduler keeps flag", SCHED_FIFO | SCHED_RESET_ON_FORK, __NR_sched_getscheduler, 0);
	add(&b, "setparam 30 beyond the limit", -EPERM, __NR_sched_setparam, 0, P30);
	add(&b, "yield", 0, __NR_sched_yield);
	{
		unprivileged u(20);
		KT_EXPECT(t, run_batch(&b));
	}
	check_batch(t, &b);
	struct sched_param out = {};
	KT_EXPECT(t, get(&out, kParamOut, sizeof(out)));
	KT_EXPECT_EQ(t, out.sched_priority, 10);
	s64 ts[2] = {-1, -1};
	KT_EXPECT(t, get(ts, kTime, sizeof(ts)));
	KT_EXPECT_EQ(t, ts[0], 0);
	KT_EXPECT_EQ(t, ts[1], 100000000);
	KT_EXPECT_EQ(t, current->rt_priority, 20u);
	KT_EXPECT(t, current->sched_reset_on_fork);
}

// The versioned attribute record: its size rules, the clamped nice value,
// the deadline policy refused to an unprivileged caller.
void attr_calls(struct ktest *t)
{
	static batch b;
	b.n = 0;
	// Each record at its own address; the size rules read beyond 48.
	const u64 A0 = kAttr, A40 = kAttr + 0x1000, A56 = kAttr + 0x1100, A56bad = kAttr + 0x1200, ABig = kAttr + 0x1300,
	          ADl = kAttr + 0x1400, AFlags = kAttr + 0x1500;
	auto a = attr_of(0, SCHED_NORMAL, SCHED_FLAG_RESET_ON_FORK, 100, 0);
	KT_EXPECT(t, put(A0, &a, sizeof(a)));
	a.size = 40;
	KT_EXPECT(t, put(A40, &a, sizeof(a)));
	u8 rec[64] = {};
	a.size = 56;
	memcpy(rec, &a, sizeof(a));
	KT_EXPECT(t, put(A56, rec, sizeof(rec)));
	rec[50] = 1;
	KT_EXPECT(t, put(A56bad, rec, sizeof(rec)));
	a.size = 70000;
	KT_EXPECT(t, put(ABig, &a, sizeof(a)));
	auto dl = attr_of(48, SCHED_DEADLINE, SCHED_FLAG_RESET_ON_FORK, 0, 0);
	dl.sched_runtime = 10000000;
	dl.sched_deadline = dl.sched_period = 100000000;
	KT_EXPECT(t, put(ADl, &dl, sizeof(dl)));
	auto bad_flags = attr_of(48, SCHED_NORMAL, 0x4 | SCHED_FLAG_RESET_ON_FORK, 0, 0);
	KT_EXPECT(t, put(AFlags, &bad_flags, sizeof(bad_flags)));

	add(&b, "setattr size 0, nice 100", 0, __NR_sched_setattr, 0, A0, 0);
	add(&b, "getattr", 0, __NR_sched_getattr, 0, kAttrOut, 48, 0);
	add(&b, "setattr size 40", -E2BIG, __NR_sched_setattr, 0, A40, 0);
	add(&b, "setattr size 56, zero tail", 0, __NR_sched_setattr, 0, A56, 0);
	add(&b, "setattr size 56, byte 50", -E2BIG, __NR_sched_setattr, 0, A56bad, 0);
	add(&b, "setattr size 70000", -E2BIG, __NR_sched_setattr, 0, ABig, 0);
	add(&b, "setattr deadline", -EPERM, __NR_sched_setattr, 0, ADl, 0);
	add(&b, "setattr bad flags", -EINVAL, __NR_sched_setattr, 0, AFlags, 0);
	add(&b, "setattr call flags", -EINVAL, __NR_sched_setattr, 0, A0, 1);
	add(&b, "setattr null", -EINVAL, __NR_sched_setattr, 0, 0, 0);
	add(&b, "setattr negative pid", -EINVAL, __NR_sched_setattr, (u64)-1, A0, 0);
	add(&b, "setattr bad pointer", -EFAULT, __NR_sched_setattr, 0, kBad, 0);
	add(&b, "getattr size 40", -EINVAL, __NR_sched_getattr, 0, kAttrOut, 40, 0);
	add(&b, "getattr size 70000", -EINVAL, __NR_sched_getattr, 0, kAttrOut, 70000, 0);
	add(&b, "getattr flags", -EINVAL, __NR_sched_getattr, 0, kAttrOut, 48, 1);
	add(&b, "getattr null", -EINVAL, __NR_sched_getattr, 0, 0, 48, 0);
	add(&b, "getattr bad pointer", -EFAULT, __NR_sched_getattr, 0, kBad, 48, 0);
	add(&b, "getattr unknown pid", -ESRCH, __NR_sched_getattr, kUnknownPid, kAttrOut, 48, 0);

	{
		unprivileged u(0);
		KT_EXPECT(t, run_batch(&b));
	}
	check_batch(t, &b);
	struct sched_attr out = {};
	KT_EXPECT(t, get(&out, kAttrOut, sizeof(out)));
	KT_EXPECT_EQ(t, out.size, 48u);
	KT_EXPECT_EQ(t, out.sched_policy, (u32)SCHED_NORMAL);
	KT_EXPECT_EQ(t, out.sched_flags, (u64)SCHED_FLAG_RESET_ON_FORK);
	KT_EXPECT_EQ(t, out.sched_nice, 19);
	// A refused size is answered with the size this kernel knows.
	struct sched_attr refused = {};
	KT_EXPECT(t, get(&refused, A40, sizeof(refused)));
	KT_EXPECT_EQ(t, refused.size, 48u);
	KT_EXPECT(t, get(&refused, ABig, sizeof(refused)));
	KT_EXPECT_EQ(t, refused.size, 48u);
	KT_EXPECT_EQ(t, task_nice(current), 19);
}

// Affinity masks: length rules, empty masks, the size reported.
void affinity_calls(struct ktest *t)
{
	static batch b;
	b.n = 0;
	u64 cpu0 = 1, none = 0;
	KT_EXPECT(t, put(kMask, &cpu0, 8));
	KT_EXPECT(t, put(kMask + 8, &none, 8));
	u8 fill[1024];
	memset(fill, 0xa5, sizeof(fill));
	KT_EXPECT(t, put(kMaskOut, fill, sizeof(fill)));

	add(&b, "getaffinity 4 bytes", -EINVAL, __NR_sched_getaffinity, 0, 4, kMaskOut);
	add(&b, "getaffinity 12 bytes", -EINVAL, __NR_sched_getaffinity, 0, 12, kMaskOut);
	add(&b, "getaffinity 1024 bytes", (s64)cpumask_size(), __NR_sched_getaffinity, 0, 1024, kMaskOut);
	add(&b, "getaffinity unknown pid", -ESRCH, __NR_sched_getaffinity, kUnknownPid, 8, kMaskOut);
	add(&b, "getaffinity bad pointer", -EFAULT, __NR_sched_getaffinity, 0, 8, kBad);
	add(&b, "setaffinity CPU 0", 0, __NR_sched_setaffinity, 0, 8, kMask);
	add(&b, "setaffinity 4 bytes", 0, __NR_sched_setaffinity, 0, 4, kMask);
	add(&b, "setaffinity empty", -EINVAL, __NR_sched_setaffinity, 0, 8, kMask + 8);
	add(&b, "setaffinity bad pointer", -EFAULT, __NR_sched_setaffinity, 0, 8, kBad);
	add(&b, "setaffinity unknown pid", -ESRCH, __NR_sched_setaffinity, kUnknownPid, 8, kMask);

	KT_EXPECT(t, run_batch(&b));
	check_batch(t, &b);
	u8 out[16];
	KT_EXPECT(t, get(out, kMaskOut, sizeof(out)));
	KT_EXPECT_EQ(t, out[0] & 1, 1);
	// Only the mask size was written; the rest of the buffer is untouched.
	KT_EXPECT_EQ(t, out[cpumask_size()], 0xa5);
}

void membarrier_calls(struct ktest *t)
{
	static batch b;
	b.n = 0;
	bool registered = atomic_read(&current->mm->membarrier_state) & 1;

	add(&b, "query", 0x19, __NR_membarrier, 0, 0);
	add(&b, "flags", -EINVAL, __NR_membarrier, 0, 1);
	add(&b, "command 2", -EINVAL, __NR_membarrier, 2, 0);
	add(&b, "negative command", -EINVAL, __NR_membarrier, (u64)-1, 0);
	if (!registered)
		add(&b, "private unregistered", -EPERM, __NR_membarrier, 8, 0);
	add(&b, "register", 0, __NR_membarrier, 16, 0);
	add(&b, "private", 0, __NR_membarrier, 8, 0);
	add(&b, "shared", 0, __NR_membarrier, 1, 0);
	KT_EXPECT(t, run_batch(&b));
	check_batch(t, &b);
}

struct el0_args {
	struct ktest *t;
	void (*fn)(struct ktest *t);
};

int el0_calls_fn(void *arg)
{
	auto *a = static_cast<el0_args *>(arg);
	a->fn(a->t);
	return 0;
}

// Each group runs in a thread of its own (a user task: it owns the
// kernel's address space here), whose policy the calls change.
void run_in_thread(struct ktest *t, void (*fn)(struct ktest *t))
{
	if (user_mode_map()) {
		KT_EXPECT(t, false);
		return;
	}
	el0_args a = {t, fn};
	struct ktest_thread th;
	KT_EXPECT(t, ktest_thread_create(&th, "el0-calls", el0_calls_fn, &a, &init_mm));
	ktest_thread_start(&th);
	KT_EXPECT(t, ktest_threads_wait(&th, 1));
	ktest_thread_free(&th);
	user_mode_unmap();
}

void policy_and_priority(struct ktest *t) { run_in_thread(t, policy_calls); }
void attributes(struct ktest *t) { run_in_thread(t, attr_calls); }
void affinity(struct ktest *t) { run_in_thread(t, affinity_calls); }
void membarrier(struct ktest *t) { run_in_thread(t, membarrier_calls); }

} // namespace

KTEST_SUITE(schedcall, "schedcall",
	KTEST_CASE(policy_and_priority),
	KTEST_CASE(attributes),
	KTEST_CASE(affinity),
	KTEST_CASE(membarrier));
