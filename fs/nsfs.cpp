// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/fs.h>

extern "C" {

void nsfs_setup(void)
{
	TALVEK_PENDING();
}

}

#include <zorva/err.h>
#include <zorva/errno.h>

extern "C" {

// No descriptor can name a namespace until namespace files exist.
struct ns_common *ns_file_get(int fd)
{
	TALVEK_PENDING();
	return (struct ns_common *)ERR_PTR(-EBADF);
}

void ns_file_put(struct ns_common *ns)
{
	TALVEK_PENDING();
}

// Until mounts exist a task belongs to no mount namespace, and no new one
// can be made.
struct mnt_namespace *mnt_namespace_copy(unsigned long flags, struct mnt_namespace *old,
                                         struct user_namespace *user_ns, struct fs_struct *fs)
{
	TALVEK_PENDING();
	if (flags & 0x00020000UL)
		return (struct mnt_namespace *)ERR_PTR(-EINVAL);
	return old;
}

void mount_namespace_put(struct mnt_namespace *ns)
{
	TALVEK_PENDING();
}

}
