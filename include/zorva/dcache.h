// Directory entries and path names.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct path;

// The key of a name: hash and length (read together), and the text.
struct hashed_name {
	u32 hn_hash;
	u32 hn_len;
	const char *hn_text;
};

// One directory entry. Only the fields the code built so far reads are
// here; the directory-entry cache completes the record.
struct dentry {
	// The parent entry; a root or disconnected entry points to itself.
	struct dentry *d_parent_dentry;
	// The name; its text is NUL-terminated.
	struct hashed_name d_qname;
};

__BEGIN_C
// Writes the path's name at the end of buf; returns its start, or an error
// pointer when it does not fit.
char *d_path(const struct path *path, char *buf, int buflen);
__END_C

__BEGIN_C
void vfs_early_hash_setup(void);
void vfs_caches_setup(void);
__END_C
