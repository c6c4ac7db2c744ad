// Instructions of the task core's common path: creating a kernel thread,
// running it to its exit and reaping it, counted whole (the fork, the first
// switch to the child, its exit and last switch, and the parent's wait).
#include "../ktest.h"
#include "bench.h"
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/signal.h>

namespace {

constexpr int kRounds = 20;

int exit_at_once(void *) { do_exit(0); }

int create_and_reap(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	// One round warms up the caches and the stack cache.
	int pid = kernel_thread_create(exit_at_once, nullptr, SIGCHLD);
	KT_EXPECT_EQ(t, wait4_kernel(pid, nullptr, 0, nullptr), pid);
	BENCH_WINDOW_START();
	for (int i = 0; i < kRounds; i++) {
		pid = kernel_thread_create(exit_at_once, nullptr, SIGCHLD);
		wait4_kernel(pid, nullptr, 0, nullptr);
	}
	BENCH_WINDOW_STOP();
	return 0;
}

void kernel_thread_lifetime(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(create_and_reap, t), 0); }

} // namespace

KTEST_SUITE(bench_task, "bench.task", KTEST_CASE(kernel_thread_lifetime));
