// Credentials: a task's identity. Only the fields the code built so far
// reads are here; the credentials code completes the record.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;

struct cred {
	int usage;
	int subscribers;
	void *put_addr;
	u32 magic;
	// Kernel (initial-namespace) ids: real, saved, effective, file system.
	u32 uid, gid, suid, sgid, euid, egid, fsuid, fsgid;
};

__BEGIN_C
// The subjective credentials of the current task, and the objective ones of
// a task (under RCU).
const struct cred *current_cred(void);
const struct cred *task_cred(struct task_struct *task);
__END_C

__BEGIN_C
void cred_cache_setup(void);
__END_C
