// Kernel threads for the scheduler's tests, made by hand until the task core
// creates them: a task record and a 64 KiB kernel stack from the page
// allocator, copied from the running task and set up through the
// scheduler's fork path and the architecture's thread set-up. The test
// runner (the boot CPU's idle task) switches to them until they finish.
#pragma once

#include <zorva/types.h>
#include <zorva/sched.h>

struct ktest_thread {
	struct task_struct *task;
	int (*fn)(void *arg);
	void *arg;
	volatile int done;
	int result;
};

// Sets up a thread that runs fn(arg) once started; false when out of
// memory. `mm`, when given, is the address space the thread owns (a stand-in
// makes it a user task for the FP/SIMD state).
bool ktest_thread_create(struct ktest_thread *t, const char *name, int (*fn)(void *), void *arg,
                         struct mm_struct *mm = nullptr, int nice = 0);
// Its first wake-up.
void ktest_thread_start(struct ktest_thread *t);
// Runs the threads until every one has finished and switched away for the
// last time; false when none of them can run any more while some have not
// finished (they all sleep with nobody left to wake them).
bool ktest_threads_wait(struct ktest_thread *threads, int count);
// Frees a finished thread's record and stack.
void ktest_thread_free(struct ktest_thread *t);

// Runs `count` threads of fn(arg[i]) to the end; the number that returned 0,
// or -1 when they could not all finish.
int ktest_run_threads(const char *name, int (*fn)(void *), void *const *args, int count);
