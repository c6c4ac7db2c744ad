// Waiting for grace periods with a callback that completes a completion on
// the waiter's stack, for one flavour or several at once.
#pragma once

#include <zorva/rcupdate.h>
#include <zorva/completion.h>

struct rcu_synchronize {
	struct rcu_head head;
	struct completion completion;
};

__BEGIN_C
// Completes the rcu_synchronize whose head this is.
void wakeme_after_rcu(struct rcu_head *head);
// Waits for one grace period of each distinct call function of the n given,
// all at once; check_tiny skips the sched and bh flavours.
void __wait_rcu_gp(bool check_tiny, int n, call_rcu_func_t *crcu_array, struct rcu_synchronize *rs_array);
__END_C

#define _wait_rcu_gp(checktiny, ...)                                           \
	do {                                                                       \
		call_rcu_func_t __crcu_array[] = {__VA_ARGS__};                        \
		struct rcu_synchronize __rs_array[ARRAY_SIZE(__crcu_array)];           \
		__wait_rcu_gp(checktiny, ARRAY_SIZE(__crcu_array), __crcu_array, __rs_array); \
	} while (0)
#define wait_rcu_gp(...) _wait_rcu_gp(false, __VA_ARGS__)
