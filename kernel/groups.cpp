// Supplementary group lists: allocation, sorting and lookup, installing a
// list in new credentials, and the getgroups and setgroups system calls.
#include <zorva/cred.h>
#include <zorva/sched.h>
#include <zorva/capability.h>
#include <zorva/user_namespace.h>
#include <zorva/kernel.h>
#include <zorva/slab.h>
#include <zorva/vmalloc.h>
#include <zorva/mm.h>
#include <zorva/sort.h>
#include <zorva/errno.h>
#include <zorva/uaccess.h>

namespace {

int gid_cmp(const void *a, const void *b)
{
	kgid_t x = *(const kgid_t *)a, y = *(const kgid_t *)b;
	return x < y ? -1 : x > y;
}

} // namespace

extern "C" {

struct group_info *groups_alloc(int gidsetsize)
{
	size_t size = sizeof(struct group_info) + sizeof(kgid_t) * (size_t)gidsetsize;
	auto *gi = (struct group_info *)kmalloc(size, GFP_KERNEL | __GFP_NOWARN | __GFP_NORETRY);
	if (!gi)
		gi = (struct group_info *)vmalloc(size);
	if (!gi)
		return nullptr;
	atomic_set(&gi->usage, 1);
	gi->ngroups = gidsetsize;
	return gi;
}

void groups_free(struct group_info *group_info)
{
	if (is_vmalloc_addr(group_info))
		vfree(group_info);
	else
		kfree(group_info);
}

void groups_sort(struct group_info *group_info)
{
	sort(group_info->gid, (size_t)group_info->ngroups, sizeof(kgid_t), gid_cmp, nullptr);
}

bool groups_contains(const struct group_info *group_info, kgid_t gid)
{
	if (!group_info)
		return false;
	int left = 0, right = group_info->ngroups;
	while (left < right) {
		int mid = (left + right) / 2;
		if (gid > group_info->gid[mid])
			left = mid + 1;
		else if (gid < group_info->gid[mid])
			right = mid;
		else
			return true;
	}
	return false;
}

void set_groups(struct cred *new_cred, struct group_info *group_info)
{
	put_group_info(new_cred->group_info);
	groups_sort(group_info);
	get_group_info(group_info);
	new_cred->group_info = group_info;
}

int set_current_groups(struct group_info *group_info)
{
	struct cred *new_cred = prepare_creds();
	if (!new_cred)
		return -ENOMEM;
	set_groups(new_cred, group_info);
	return commit_creds(new_cred);
}

bool in_group_p(kgid_t gid)
{
	const struct cred *cred = current_cred();
	return gid == cred->fsgid || groups_contains(cred->group_info, gid);
}

bool in_egroup_p(kgid_t gid)
{
	const struct cred *cred = current_cred();
	return gid == cred->egid || groups_contains(cred->group_info, gid);
}

long sys_getgroups(int gidsetsize, u32 __user *grouplist)
{
	const struct cred *cred = current_cred();
	if (gidsetsize < 0)
		return -EINVAL;
	int count = cred->group_info->ngroups;
	if (!gidsetsize)
		return count;
	if (count > gidsetsize)
		return -EINVAL;
	struct user_namespace *ns = cred->user_ns;
	for (int i = 0; i < count; i++) {
		u32 gid = from_kgid_munged(ns, cred->group_info->gid[i]);
		if (copy_to_user(grouplist + i, &gid, sizeof(gid)))
			return -EFAULT;
	}
	return count;
}

long sys_setgroups(int gidsetsize, u32 __user *grouplist)
{
	struct user_namespace *ns = current_user_ns();
	if (!(ns_capable(ns, CAP_SETGID) && userns_setgroups_allowed(ns)))
		return -EPERM;
	if ((unsigned int)gidsetsize > NGROUPS_MAX)
		return -EINVAL;

	struct group_info *group_info = groups_alloc(gidsetsize);
	if (!group_info)
		return -ENOMEM;
	long ret = 0;
	for (int i = 0; i < gidsetsize; i++) {
		u32 gid;
		if (copy_from_user(&gid, grouplist + i, sizeof(gid))) {
			ret = -EFAULT;
			break;
		}
		kgid_t kgid = make_kgid(ns, gid);
		if (!gid_valid(kgid)) {
			ret = -EINVAL;
			break;
		}
		group_info->gid[i] = kgid;
	}
	if (!ret)
		ret = set_current_groups(group_info);
	put_group_info(group_info);
	return ret;
}

}
