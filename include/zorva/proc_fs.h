// The process file system (/proc).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct proc_dir_entry;
struct file_operations;

__BEGIN_C
void proc_root_setup(void);
// A file under parent (null: the root) with the operations; the entry, or
// null.
struct proc_dir_entry *proc_create(const char *name, unsigned short mode, struct proc_dir_entry *parent,
                                   const struct file_operations *fops);
__END_C

struct pid_namespace;
struct task_struct;

__BEGIN_C
// Namespace inode numbers; 0 or an error.
int proc_inode_number_alloc(unsigned int *inum);
void proc_inode_number_free(unsigned int inum);
// A pid namespace's /proc internals, made at its first identifier and
// released with its last.
int pidns_proc_prepare(struct pid_namespace *ns);
void pidns_proc_release(struct pid_namespace *ns);
// Drops the /proc entries cached for an exited task.
void proc_task_flush(struct task_struct *task);
__END_C
