// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/proc_fs.h>

extern "C" {

void proc_root_setup(void)
{
	TALVEK_PENDING();
}

}

extern "C" {

// Without /proc every namespace shares inode number 1, as in a kernel built
// without the process file system.
int proc_inode_number_alloc(unsigned int *inum)
{
	TALVEK_PENDING();
	*inum = 1;
	return 0;
}

void proc_inode_number_free(unsigned int inum)
{
	TALVEK_PENDING();
}

// Without /proc a namespace has no internals to prepare or release.
int pidns_proc_prepare(struct pid_namespace *ns)
{
	TALVEK_PENDING();
	return 0;
}

void pidns_proc_release(struct pid_namespace *ns)
{
	TALVEK_PENDING();
}

void proc_task_flush(struct task_struct *task)
{
	TALVEK_PENDING();
}

}

// Until /proc exists no entry can be made.
extern "C" struct proc_dir_entry *proc_create(const char *name, unsigned short mode,
                                              struct proc_dir_entry *parent,
                                              const struct file_operations *fops)
{
	TALVEK_PENDING();
	return nullptr;
}
