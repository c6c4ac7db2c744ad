// A task's file-system context (root, working directory, umask) and its
// descriptor table, as the task core copies, shares and releases them.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct fs_struct;
struct files_struct;
struct task_struct;
struct inode;
struct file;

__BEGIN_C
// The descriptor ceiling ("nr_open").
extern unsigned int sysctl_nr_open;

// A copy of the context, or null.
struct fs_struct *fs_state_copy(struct fs_struct *old);
void fs_state_free(struct fs_struct *fs);
void task_fs_state_detach(struct task_struct *task);
// Shares the context with a child: 0, or -EAGAIN while an exec runs on it.
int fs_state_share(struct fs_struct *fs);
// The last user gone: whether the caller must free it.
bool fs_state_unshare_user(struct fs_struct *fs);
int fs_state_users(struct fs_struct *fs);
// Exchanges the umask; the old one, or a negative error.
int fs_state_umask_exchange(struct fs_struct *fs, unsigned int mask);

// A duplicate of the table, or null with the error in *error.
struct files_struct *files_table_dup(struct files_struct *old, int *error);
void files_table_get(struct files_struct *files);
void files_table_put(struct files_struct *files);
int files_table_users(struct files_struct *files);
void task_files_table_detach(struct task_struct *task);

// The owner ids of an inode.
void inode_owner_get(const struct inode *inode, u32 *uid, u32 *gid);
// Whether the caller's root is not the root of its mount namespace.
bool task_root_chrooted(void);
// Sets the command name under the task lock.
void task_comm_set(struct task_struct *task, const char *name);
__END_C
