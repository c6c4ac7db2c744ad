// Placeholders for services this file's owner provides once it is built.
// No task has a file-system context or a descriptor table until the file
// system core exists, so fork, unshare and exit never pass one here.
#include <zorva/pending.h>
#include <zorva/fs_struct.h>
#include <zorva/errno.h>

extern "C" {

unsigned int sysctl_nr_open = 1024 * 1024;

struct fs_struct *fs_state_copy(struct fs_struct *old)
{
	TALVEK_PENDING();
	return nullptr;
}

void fs_state_free(struct fs_struct *fs)
{
	TALVEK_PENDING();
}

void task_fs_state_detach(struct task_struct *task)
{
	TALVEK_PENDING();
}

int fs_state_share(struct fs_struct *fs)
{
	TALVEK_PENDING();
	return -EAGAIN;
}

bool fs_state_unshare_user(struct fs_struct *fs)
{
	TALVEK_PENDING();
	return false;
}

int fs_state_users(struct fs_struct *fs)
{
	TALVEK_PENDING();
	return 1;
}

// Without a context there is no mask to exchange.
int fs_state_umask_exchange(struct fs_struct *fs, unsigned int mask)
{
	TALVEK_PENDING();
	return -ENOSYS;
}

struct files_struct *files_table_dup(struct files_struct *old, int *error)
{
	TALVEK_PENDING();
	*error = -ENOMEM;
	return nullptr;
}

void files_table_get(struct files_struct *files)
{
	TALVEK_PENDING();
}

void files_table_put(struct files_struct *files)
{
	TALVEK_PENDING();
}

int files_table_users(struct files_struct *files)
{
	TALVEK_PENDING();
	return 1;
}

void task_files_table_detach(struct task_struct *task)
{
	TALVEK_PENDING();
}

// No inode exists to ask.
void inode_owner_get(const struct inode *inode, u32 *uid, u32 *gid)
{
	TALVEK_PENDING();
	*uid = (u32)-1;
	*gid = (u32)-1;
}

// Without mounts every task sits at the one root.
bool task_root_chrooted(void)
{
	TALVEK_PENDING();
	return false;
}

}
