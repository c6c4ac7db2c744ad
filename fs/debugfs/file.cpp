// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/debugfs.h>

// A debugfs file showing and setting a boolean.
extern "C" struct dentry *debugfs_create_bool(const char *name, unsigned short mode,
                                              struct dentry *parent, bool *value)
{
	TALVEK_PENDING();
	return nullptr;
}

#include <zorva/err.h>
#include <zorva/errno.h>

// Without debugfs there is no file to make.
extern "C" struct dentry *debugfs_create_file(const char *name, unsigned short mode,
                                              struct dentry *parent, void *data,
                                              const struct file_operations *fops)
{
	TALVEK_PENDING();
	return (struct dentry *)ERR_PTR(-ENODEV);
}

// Without debugfs there is no directory to make, and nothing to remove.
extern "C" struct dentry *debugfs_create_dir(const char *name, struct dentry *parent)
{
	TALVEK_PENDING();
	return (struct dentry *)ERR_PTR(-ENODEV);
}

extern "C" void debugfs_remove(struct dentry *dentry)
{
	TALVEK_PENDING();
}
