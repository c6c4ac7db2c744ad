// The process file system (/proc).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void proc_root_setup(void);
__END_C

struct pid_namespace;
struct task_struct;

__BEGIN_C
// Namespace inode numbers; 0 or an error.
int proc_alloc_inum(unsigned int *inum);
void proc_free_inum(unsigned int inum);
// A pid namespace's /proc internals, made at its first identifier and
// released with its last.
int pid_ns_prepare_proc(struct pid_namespace *ns);
void pid_ns_release_proc(struct pid_namespace *ns);
// Drops the /proc entries cached for an exited task.
void proc_flush_task(struct task_struct *task);
__END_C
