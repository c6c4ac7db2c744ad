// The debugging file system: files that show and set kernel variables.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct dentry;
struct file_operations;

__BEGIN_C
// A file with the operations; its entry, or an error pointer (-ENODEV
// without debugfs).
struct dentry *debugfs_create_file(const char *name, unsigned short mode, struct dentry *parent,
                                   void *data, const struct file_operations *fops);
// A file showing and setting *value as "Y"/"N"; its entry, or null.
struct dentry *debugfs_create_bool(const char *name, unsigned short mode, struct dentry *parent,
                                   bool *value);
// A directory; its entry, or an error pointer (-ENODEV without debugfs).
struct dentry *debugfs_create_dir(const char *name, struct dentry *parent);
// Removes a file or an empty directory (nothing for null or an error).
void debugfs_remove(struct dentry *dentry);
__END_C
