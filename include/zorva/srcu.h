// Sleepable RCU: read-side sections that may sleep, each domain with grace
// periods of its own.
// (Interim: the interface only; the RCU code supplies the domain.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct srcu_struct {
	unsigned long completed;
};

__BEGIN_C
// 0 or -ENOMEM.
int init_srcu_struct(struct srcu_struct *sp);
// Enters a read section of the domain; the index goes to srcu_read_unlock.
int srcu_read_lock(struct srcu_struct *sp);
void srcu_read_unlock(struct srcu_struct *sp, int idx);
// Returns once every read section of the domain that began before the call
// has ended.
void synchronize_srcu(struct srcu_struct *sp);
__END_C
