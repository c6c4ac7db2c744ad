// Small library services in the running kernel: the user-string routines
// on memory that ends at an unmapped page or at the task's address limit
// (a vmalloc'd page, whose successor is the area's guard page, stands in
// for user memory), MAC address parsing, and interrupt polling through its
// softirq.
#include "ktest.h"
#include <zorva/bottom_half.h>
#include "log_capture.h"
#include "sched_fixture.h"
#include <zorva/audit.h>
#include <zorva/mm.h>
#include <zorva/uaccess.h>
#include <zorva/errno.h>
#include <zorva/if_ether.h>
#include <zorva/interrupt.h>
#include <zorva/irq_poll.h>
#include <zorva/sched.h>
#include <zorva/smp.h>
#include <zorva/string.h>
#include <zorva/syscall_info.h>
#include <zorva/single_user.h>
#include <zorva/kthread.h>
#include <zorva/mm_memory.h>
#include <zorva/signal.h>
#include <zorva/err.h>
#include <zorva/vmalloc.h>
#include <asm/frame.h>
#include <asm/ptrace.h>
#include <asm/irqflags.h>
#include <asm/memory.h>

namespace {

// One page of "user" memory with the guard page after it; the task's
// address limit covers kernel addresses while it lives.
struct user_page {
	char *base;
	u64 saved_limit;
	user_page() : base((char *)vmalloc(PAGE_SIZE)), saved_limit(current->addr_limit)
	{
		current->addr_limit = KERNEL_DS;
		if (base)
			memset(base, 'x', PAGE_SIZE);
	}
	~user_page()
	{
		current->addr_limit = saved_limit;
		vfree(base);
	}
	char *end() const { return base + PAGE_SIZE; }
	const char __user *user(const char *p) const { return (const char __user *)p; }
};

} // namespace

static void strncpy_from_user_results(struct ktest *t)
{
	user_page u;
	KT_EXPECT(t, u.base != nullptr);
	if (!u.base)
		return;
	strcpy(u.base + 8, "abc");
	char dst[32];
	memset(dst, '#', sizeof(dst));
	KT_EXPECT_EQ(t, strncpy_from_user(dst, u.user(u.base + 8), 10), 3);
	KT_EXPECT_STREQ(t, dst, "abc");
	memset(dst, '#', sizeof(dst));
	KT_EXPECT_EQ(t, strncpy_from_user(dst, u.user(u.base + 8), 3), 3);
	KT_EXPECT(t, !memcmp(dst, "abc#", 4)); // no NUL written
	KT_EXPECT_EQ(t, strncpy_from_user(dst, u.user(u.base + 8), 0), 0);
	// Words never go past count bytes.
	memset(dst, '#', sizeof(dst));
	KT_EXPECT_EQ(t, strncpy_from_user(dst, u.user(u.base + 100), 9), 9);
	KT_EXPECT_EQ(t, dst[9], '#');

	// Unaligned strings ending at every offset just before the unmapped
	// page: the word that would cross it falls back to bytes.
	for (int len = 0; len < 12; len++) {
		char *s = u.end() - len - 1;
		memset(s, 'y', (size_t)len);
		s[len] = '\0';
		KT_EXPECT_EQ(t, strncpy_from_user(dst, u.user(s), 20), len);
		s[len] = 'x';
	}
	// No NUL before the unmapped page: a fault.
	KT_EXPECT_EQ(t, strncpy_from_user(dst, u.user(u.end() - 5), 20), -EFAULT);
	// No NUL before the address limit, which comes before count.
	current->addr_limit = (u64)(u.base + 200);
	KT_EXPECT_EQ(t, strncpy_from_user(dst, u.user(u.base + 180), 30), -EFAULT);
	KT_EXPECT_EQ(t, strncpy_from_user(dst, u.user(u.base + 180), 20), 20);
	KT_EXPECT_EQ(t, strncpy_from_user(dst, u.user(u.base + 200), 20), -EFAULT);
}

static void strnlen_user_results(struct ktest *t)
{
	user_page u;
	KT_EXPECT(t, u.base != nullptr);
	if (!u.base)
		return;
	strcpy(u.base + 64, "abc");
	KT_EXPECT_EQ(t, strnlen_user(u.user(u.base + 64), 10), 4);
	KT_EXPECT_EQ(t, strnlen_user(u.user(u.base + 64), 2), 4); // whole words: above count
	KT_EXPECT_EQ(t, strnlen_user(u.user(u.base + 64), 0), 0);
	memset(u.base + 128, 'z', 20);
	u.base[148] = '\0';
	KT_EXPECT_EQ(t, strnlen_user(u.user(u.base + 128), 8), 9);
	KT_EXPECT_EQ(t, strnlen_user(u.user(u.base + 128), 100), 21);
	// Unaligned starts: the bytes before the string do not count.
	for (int off = 1; off < 8; off++) {
		u.base[256 + off] = '\0';
		KT_EXPECT_EQ(t, strnlen_user(u.user(u.base + 256), 64), off + 1);
		u.base[256 + off] = 'x';
	}
	u.base[250] = '\0';
	KT_EXPECT_EQ(t, strnlen_user(u.user(u.base + 249), 64), 2);
	// Up to the unmapped page without a NUL: a fault is 0.
	KT_EXPECT_EQ(t, strnlen_user(u.user(u.end() - 13), 64), 0);
	u.end()[-1] = '\0';
	KT_EXPECT_EQ(t, strnlen_user(u.user(u.end() - 13), 64), 13);
	// The limit before count and no NUL: 0.
	current->addr_limit = (u64)(u.base + 1000);
	KT_EXPECT_EQ(t, strnlen_user(u.user(u.base + 960), 100), 0);
	KT_EXPECT_EQ(t, strnlen_user(u.user(u.base + 1000), 100), 0);
}

static void mac_addresses(struct ktest *t)
{
	u8 mac[ETH_ALEN] = {};
	KT_EXPECT(t, mac_pton("0a:1B:2c:3D:4e:5F", mac));
	const u8 want[ETH_ALEN] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
	KT_EXPECT_MEMEQ(t, mac, want, ETH_ALEN);
	KT_EXPECT(t, mac_pton("00:11:22:33:44:55 and more", mac));
	static const char *const bad[] = {"00:11:22:33:44:5", "00-11-22-33-44-55", "00:11:22:33:4g:55",
	                                  "0:11:22:33:44:555", ""};
	for (const char *s : bad) {
		u8 untouched[ETH_ALEN] = {9, 9, 9, 9, 9, 9};
		KT_EXPECT(t, !mac_pton(s, untouched));
		KT_EXPECT_EQ(t, untouched[0], 9);
	}
}

namespace {

struct poller {
	struct irq_poll iop;
	int calls;
	int result; // -1: complete itself and return 0
	char name;
};
char order[64];
int order_len;

int poll_fn(struct irq_poll *iop, int budget)
{
	poller *p = container_of(iop, poller, iop);
	p->calls++;
	if (order_len < (int)sizeof(order) - 1)
		order[order_len++] = p->name;
	if (p->result < 0) {
		irq_poll_complete(iop);
		return 0;
	}
	return p->result;
}

} // namespace

static void irq_poll_runs_records(struct ktest *t)
{
	poller a = {}, b = {};
	irq_poll_init(&a.iop, 64, poll_fn);
	irq_poll_init(&b.iop, 64, poll_fn);
	a.name = 'a', b.name = 'b';

	// Scheduled twice before the softirq: polled once. Scheduled with
	// bottom halves off, so that the raise leaves ksoftirqd asleep and the
	// enable runs the softirq here.
	a.result = -1;
	ktest_let_ksoftirqd_run();
	local_bh_disable();
	irq_poll_sched(&a.iop);
	irq_poll_sched(&a.iop);
	KT_EXPECT(t, softirq_pending_mask() & (1U << IRQ_POLL_SOFTIRQ));
	local_bh_enable();
	KT_EXPECT_EQ(t, a.calls, 1);
	KT_EXPECT(t, !test_bit(IRQ_POLL_F_SCHED, &a.iop.state));

	// Two records that always use their whole weight take turns until
	// the budget of 256 is spent; the softirq then raises itself again.
	// (Every run makes four polls.)
	a.calls = 0, a.result = 64, b.result = 64;
	order_len = 0;
	unsigned int runs = softirq_run_count(smp_processor_id(), IRQ_POLL_SOFTIRQ);
	ktest_let_ksoftirqd_run();
	local_bh_disable();
	irq_poll_sched(&a.iop);
	irq_poll_sched(&b.iop);
	local_bh_enable();
	order[order_len] = '\0';
	runs = softirq_run_count(smp_processor_id(), IRQ_POLL_SOFTIRQ) - runs;
	KT_EXPECT(t, runs >= 1);
	KT_EXPECT_EQ(t, order_len, 4 * (int)runs);
	KT_EXPECT(t, !strncmp(order, "abababab", 4));
	KT_EXPECT(t, softirq_pending_mask() & (1U << IRQ_POLL_SOFTIRQ));

	// A record being disabled is given up by the softirq after its poll
	// (irq_poll_disable sets the flag and waits for that; the tests run
	// in the boot task, which may not sleep, so the flag is set here).
	set_bit(IRQ_POLL_F_DISABLE, &a.iop.state);
	set_bit(IRQ_POLL_F_DISABLE, &b.iop.state);
	ktest_let_ksoftirqd_run();
	softirq_do_pending();
	KT_EXPECT(t, !test_bit(IRQ_POLL_F_SCHED, &a.iop.state));
	KT_EXPECT(t, !test_bit(IRQ_POLL_F_SCHED, &b.iop.state));
	KT_EXPECT(t, !(softirq_pending_mask() & (1U << IRQ_POLL_SOFTIRQ)));
	irq_poll_disable(&a.iop);
	irq_poll_disable(&b.iop);
	KT_EXPECT(t, test_bit(IRQ_POLL_F_SCHED, &a.iop.state));
	KT_EXPECT(t, !test_bit(IRQ_POLL_F_DISABLE, &a.iop.state));
	int calls = a.calls;
	irq_poll_sched(&a.iop); // owned by the caller: not queued
	softirq_do_pending();
	KT_EXPECT_EQ(t, a.calls, calls);
	irq_poll_enable(&a.iop);
	irq_poll_enable(&b.iop);
	KT_EXPECT(t, !test_bit(IRQ_POLL_F_SCHED, &a.iop.state));
}

static void audit_classes_and_memory_summary(struct ktest *t)
{
	KT_EXPECT_EQ(t, audit_syscall_class(0, 56), 3);  // openat
	KT_EXPECT_EQ(t, audit_syscall_class(0, 63), 0);  // read
	KT_EXPECT_EQ(t, audit_syscall_class(0, 221), 5); // execve
	KT_EXPECT_EQ(t, audit_syscall_class(0, 281), 5); // execveat
	KT_EXPECT_EQ(t, audit_arch_kind(0xc00000b7), 0);

	ktest_log::start();
	show_memory_summary(0, nullptr);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::in_order("Mem-Info:\n", " pages RAM\n"));
	KT_EXPECT(t, ktest_log::in_order(" pages RAM\n", "0 pages HighMem/MovableOnly\n"));
	KT_EXPECT(t, ktest_log::in_order(" pages reserved\n", "0 pages hwpoisoned\n"));
	// 512 MiB of 64 KiB pages.
	KT_EXPECT(t, ktest_log::contains("8192 pages RAM\n"));
}

// The system call snapshots. The test harness enters user mode from deep in
// its stack, not from the top where a user task's frame lives, so the tests
// write the frame that system-call entry from EL0 leaves at the top of a
// kernel thread's stack.
struct syscall_snapshot {
	int ret;
	long nr;
	unsigned long args[6], sp, pc;
} snap;

// read(3, 0x1234, 4096), interrupted: x0 already holds the result.
void fill_read_frame(struct pt_regs *regs)
{
	regs->syscall_nr = 63;
	regs->entry_x0 = 3;
	regs->regs[0] = -EINTR;
	regs->regs[1] = 0x1234;
	regs->regs[2] = 4096;
	regs->regs[3] = 0x3333;
	regs->sp = 0x7fff0000;
	regs->pc = 0x400100;
	regs->pstate = PSR_MODE_EL0t;
}

volatile bool snapshot_thread_asleep;

// Takes its own snapshot, then sleeps until woken.
int snapshot_thread(void *)
{
	struct pt_regs *regs = task_pt_regs(current);
	struct pt_regs saved = *regs;
	fill_read_frame(regs);
	snap.ret = task_syscall_info_collect(current, &snap.nr, snap.args, 2, &snap.sp, &snap.pc);
	*regs = saved;
	set_current_state(TASK_INTERRUPTIBLE);
	WRITE_ONCE(snapshot_thread_asleep, true);
	schedule();
	return 0;
}

static void syscall_snapshots(struct ktest *t)
{
	unsigned long args[6] = {};
	long nr;
	unsigned long sp, pc;
	KT_EXPECT_EQ(t, task_syscall_info_collect(current, &nr, args, 7, &sp, &pc), -EINVAL);

	struct ktest_thread th = {};
	if (!ktest_thread_create(&th, "snapshot", snapshot_thread, nullptr)) {
		KT_EXPECT(t, !"thread created");
		return;
	}
	snap = {};
	snap.ret = -1;
	snapshot_thread_asleep = false;
	ktest_thread_start(&th);
	// Runnable (not blocked): refused at once.
	KT_EXPECT_EQ(t, task_syscall_info_collect(th.task, &nr, args, 6, &sp, &pc), -EAGAIN);
	while (!READ_ONCE(snapshot_thread_asleep))
		schedule_preempt_off();

	// The running task read its own frame: two arguments asked for.
	KT_EXPECT_EQ(t, snap.ret, 0);
	KT_EXPECT_EQ(t, snap.nr, 63);
	KT_EXPECT_EQ(t, snap.args[0], 3);
	KT_EXPECT_EQ(t, snap.args[1], 0x1234);
	KT_EXPECT_EQ(t, snap.args[2], 0);
	KT_EXPECT_EQ(t, snap.sp, 0x7fff0000);
	KT_EXPECT_EQ(t, snap.pc, 0x400100);

	// Blocked: the first argument from its own slot, the rest from x1 on.
	struct pt_regs *regs = task_pt_regs(th.task);
	struct pt_regs saved = *regs;
	fill_read_frame(regs);
	KT_EXPECT_EQ(t, task_syscall_info_collect(th.task, &nr, args, 4, &sp, &pc), 0);
	KT_EXPECT_EQ(t, nr, 63);
	KT_EXPECT_EQ(t, args[0], 3);
	KT_EXPECT_EQ(t, args[1], 0x1234);
	KT_EXPECT_EQ(t, args[2], 4096);
	KT_EXPECT_EQ(t, args[3], 0x3333);
	KT_EXPECT_EQ(t, sp, 0x7fff0000);
	KT_EXPECT_EQ(t, pc, 0x400100);
	// Not in a system call: the number is -1 and no argument is read.
	regs->syscall_nr = NO_SYSCALL;
	args[0] = 99;
	KT_EXPECT_EQ(t, task_syscall_info_collect(th.task, &nr, args, 3, &sp, &pc), 0);
	KT_EXPECT_EQ(t, nr, -1);
	KT_EXPECT_EQ(t, args[0], 99);
	*regs = saved;
	wake_up_process(th.task);
	KT_EXPECT(t, ktest_threads_wait(&th, 1));
	ktest_thread_free(&th);
}

// The single-user test, run in a kernel thread of its own (a process with
// one live thread) that borrows a fresh address space. A second, stopped
// kernel thread stands for another process: it is made to look like a user
// process using the address space while it sleeps.
struct single_user_case {
	struct mm_struct *mm;
	struct task_struct *other;
	int result[5];
};

int single_user_sleeper(void *) { return 0; }

int single_user_thread(void *arg)
{
	auto *c = (single_user_case *)arg;
	c->mm = mm_alloc_blank();
	c->other = kthread_create_on_node(single_user_sleeper, nullptr, NUMA_NO_NODE, "single_user");
	if (!c->mm || IS_ERR(c->other))
		return -ENOMEM;
	c->result[0] = mm_single_user_check(); // no address space
	use_mm(c->mm);
	c->result[1] = mm_single_user_check(); // its only user
	mm_user_get(c->mm);
	c->result[2] = mm_single_user_check(); // a user that is no process
	c->other->mm = c->mm;
	c->other->flags &= ~TF_KTHREAD;
	c->result[3] = mm_single_user_check(); // another process uses it
	c->other->flags |= TF_KTHREAD;
	c->other->mm = nullptr;
	atomic_inc(&current->signal->live);
	c->result[4] = mm_single_user_check(); // a second live thread
	atomic_dec(&current->signal->live);
	unuse_mm(c->mm);
	mmput(c->mm);
	mmput(c->mm);
	kthread_stop(c->other);
	return 0;
}

static void single_user_address_space(struct ktest *t)
{
	single_user_case c = {};
	KT_EXPECT_EQ(t, ktest_run_in_thread(single_user_thread, &c), 0);
	KT_EXPECT_EQ(t, c.result[0], false);
	KT_EXPECT_EQ(t, c.result[1], true);
	KT_EXPECT_EQ(t, c.result[2], true);
	KT_EXPECT_EQ(t, c.result[3], false);
	KT_EXPECT_EQ(t, c.result[4], false);
}

KTEST_SUITE(lib_services, "lib_services",
	KTEST_CASE(single_user_address_space),
	KTEST_CASE(syscall_snapshots),
	KTEST_CASE(audit_classes_and_memory_summary),
	KTEST_CASE(strncpy_from_user_results),
	KTEST_CASE(strnlen_user_results),
	KTEST_CASE(mac_addresses),
	KTEST_CASE(irq_poll_runs_records));
