// The boot CPU's first task: it runs generic_start and becomes CPU 0's idle
// task, and every task descends from it. Its 64 KiB stack is reserved in the
// link map, outside the BSS. Also its static signal group and handler table.
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/mm_types.h>
#include <zorva/cred.h>
#include <zorva/signal.h>
#include <zorva/nsproxy.h>
#include <zorva/pid.h>
#include <zorva/spinlock.h>
#include <zorva/wait.h>
#include <asm/frame.h>

namespace {

constexpr u64 kInfinity = RLIM_INFINITY;
constexpr u64 kStackLimit = 8 * 1024 * 1024;
constexpr u64 kLockedMemoryLimit = 64 * 1024;
constexpr u64 kMsgqueueLimit = 819200;
// Every timer of a new task may fire up to 50 us late.
constexpr u64 kTimerSlackNs = 50000;

} // namespace

extern "C" {

struct sighand_table init_sighand = {
	.count = ATOMIC_INIT(1),
	.action = {},
	.siglock = __SPIN_LOCK_UNLOCKED(init_sighand.siglock),
	.signalfd_wqh = __WAITQUEUE_HEAD_INITIALIZER(init_sighand.signalfd_wqh),
};

struct signal_group init_signals = {
	.sigcnt = ATOMIC_INIT(1),
	.live = ATOMIC_INIT(1),
	.nr_threads = 1,
	.thread_head = {&init_task.thread_node, &init_task.thread_node},
	.wait_chldexit = __WAITQUEUE_HEAD_INITIALIZER(init_signals.wait_chldexit),
	.next_target = &init_task,
	.shared_pending = {{&init_signals.shared_pending.queue, &init_signals.shared_pending.queue}, {0}},
	.stats_lock = __SPIN_LOCK_UNLOCKED(init_signals.stats_lock),
	.prev_cputime = {0, 0, __RAW_SPIN_LOCK_UNLOCKED(init_signals.prev_cputime.lock)},
	.rlimits = {
		{kInfinity, kInfinity},                 // CPU time
		{kInfinity, kInfinity},                 // file size
		{kInfinity, kInfinity},                 // data size
		{kStackLimit, kInfinity},               // stack size
		{0, kInfinity},                         // core
		{kInfinity, kInfinity},                 // resident set
		{0, 0},                                 // processes (set at fork set-up)
		{1024, 4096},                           // open files
		{kLockedMemoryLimit, kLockedMemoryLimit}, // locked memory
		{kInfinity, kInfinity},                 // address space
		{kInfinity, kInfinity},                 // file locks
		{0, 0},                                 // pending signals (set at fork set-up)
		{kMsgqueueLimit, kMsgqueueLimit},       // message queues
		{0, 0},                                 // nice
		{0, 0},                                 // real-time priority
		{kInfinity, kInfinity},                 // real-time timeout
	},
	.cred_guard_mutex = __MUTEX_INITIALIZER(init_signals.cred_guard_mutex),
};

struct task_struct init_task = {
	.thread_flags = 0,
	.addr_limit = KERNEL_DS,
	.preempt_count = 0,
	.pid = 0,
	.stack = init_stack,
	.stack_canary = 0,
	.comm = "swapper",
	.flags = TF_KTHREAD,
	.active_mm = &init_mm,
	.prio = DEFAULT_PRIO,
	.static_prio = DEFAULT_PRIO,
	.normal_prio = DEFAULT_PRIO,
	.policy = SCHED_NORMAL,
	.pi_lock = __RAW_SPIN_LOCK_UNLOCKED(init_task.pi_lock),
	.softirqs_enabled = 1,
	.prev_cputime = {0, 0, __RAW_SPIN_LOCK_UNLOCKED(init_task.prev_cputime.lock)},
	.usage = ATOMIC_INIT(2),
	.stack_refcount = ATOMIC_INIT(1),
	.tasks = {&init_task.tasks, &init_task.tasks},
	.parent_process = &init_task,
	.trace_parent = &init_task,
	.children = {&init_task.children, &init_task.children},
	.sibling = {&init_task.sibling, &init_task.sibling},
	.group_leader = &init_task,
	.ptraced = {&init_task.ptraced, &init_task.ptraced},
	.ptrace_entry = {&init_task.ptrace_entry, &init_task.ptrace_entry},
	.pid_links = {{{}, &init_struct_pid}, {{}, &init_struct_pid}, {{}, &init_struct_pid}},
	.thread_group = {&init_task.thread_group, &init_task.thread_group},
	.thread_node = {&init_signals.thread_head, &init_signals.thread_head},
	.real_cred = &boot_cred,
	.cred = &boot_cred,
	.nsproxy = &init_nsproxy,
	.signal = &init_signals,
	.sighand = &init_sighand,
	.pending = {{&init_task.pending.queue, &init_task.pending.queue}, {0}},
	.alloc_lock = __SPIN_LOCK_UNLOCKED(init_task.alloc_lock),
	.mems_allowed = {{~0UL}},
	.pi_state_list = {&init_task.pi_state_list, &init_task.pi_state_list},
	.default_timer_slack_ns = kTimerSlackNs,
	.timer_slack_ns = kTimerSlackNs,
};
}
