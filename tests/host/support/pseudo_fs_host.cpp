// /proc and debugfs entries on the host: none are made.
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/debugfs.h>
#include <zorva/proc_fs.h>

extern "C" struct proc_dir_entry *proc_create(const char *, unsigned short, struct proc_dir_entry *,
                                              const struct file_operations *)
{
	return nullptr;
}

extern "C" struct dentry *debugfs_create_file(const char *, unsigned short, struct dentry *, void *,
                                              const struct file_operations *)
{
	return (struct dentry *)ERR_PTR(-ENODEV);
}

extern "C" struct dentry *debugfs_create_dir(const char *, struct dentry *)
{
	return (struct dentry *)ERR_PTR(-ENODEV);
}

extern "C" void debugfs_remove(struct dentry *) {}
