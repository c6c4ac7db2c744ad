// A place in the file-system tree: a mount and a directory entry on it.
#pragma once

struct mount;
struct dentry;

struct path {
	struct mount *p_mnt;
	struct dentry *p_dentry;
};
