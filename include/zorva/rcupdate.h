// Read-copy-update: deferring work until every reader that might still see
// an old version has finished.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct callback_head {
	struct callback_head *next;
	void (*func)(struct callback_head *head);
};
#define rcu_head callback_head

typedef void (*rcu_callback_t)(struct rcu_head *head);

__BEGIN_C
// Runs func(head) after a grace period: once no CPU is still inside a read
// section that began before the call.
void call_rcu(struct rcu_head *head, rcu_callback_t func);
__END_C
