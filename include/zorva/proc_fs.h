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
