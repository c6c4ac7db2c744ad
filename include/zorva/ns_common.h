// The header every namespace record carries: the /proc dentry cache, the
// operations of its kind and its inode number, and the operations table that
// setns and the namespace files use.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;
struct nsproxy;
struct user_namespace;
struct ns_common;

struct proc_ns_operations {
	const char *name;
	const char *real_ns_name;
	// The clone flag of the kind.
	int type;
	// A counted reference on the task's namespace of this kind, or null.
	struct ns_common *(*get)(struct task_struct *task);
	void (*put)(struct ns_common *ns);
	// setns: makes `ns` the set's namespace of this kind; 0 or an error.
	int (*install)(struct nsproxy *set, struct ns_common *ns);
	struct user_namespace *(*owner)(struct ns_common *ns);
	// A counted reference on the parent, or an error pointer.
	struct ns_common *(*get_parent)(struct ns_common *ns);
};

struct ns_common {
	void *stashed;
	const struct proc_ns_operations *ops;
	unsigned int inum;
};
