// User namespaces: creation below the credentials' namespace, release up
// the parent chain from a work item, the id maps with their conversions and
// text form, the setgroups switch, and setns into a user namespace.
#include <zorva/user_namespace.h>
#include <zorva/cred.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/capability.h>
#include <zorva/security.h>
#include <zorva/nsproxy.h>
#include <zorva/fs_struct.h>
#include <zorva/proc_fs.h>
#include <zorva/key.h>
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/sprintf.h>
#include <zorva/ctype.h>
#include <zorva/errno.h>
#include <zorva/slab.h>
#include <zorva/mutex.h>
#include <zorva/init.h>
#include <zorva/err.h>

extern "C" {
int overflowuid = DEFAULT_OVERFLOWUID;
int overflowgid = DEFAULT_OVERFLOWGID;
}

namespace {

constexpr unsigned int kInitUserNsInode = 0xEFFFFFFDU;
struct kmem_cache *user_ns_cachep;
// Serialises map and setgroups writes.
DEFINE_MUTEX(userns_state_mutex);

struct user_namespace *to_user_ns(struct ns_common *ns) { return container_of(ns, struct user_namespace, ns); }

// Fills the new credentials of a namespace's creator or of a task entering
// one: no secure bits, every capability within the namespace.
void set_cred_user_ns(struct cred *cred, struct user_namespace *user_ns)
{
	cred->securebits = 0;
	cred->cap_inheritable = CAP_EMPTY_SET;
	cred->cap_permitted = CAP_FULL_SET;
	cred->cap_effective = CAP_FULL_SET;
	cred->cap_ambient = CAP_EMPTY_SET;
	cred->cap_bset = CAP_FULL_SET;
	key_put(cred->request_key_auth);
	cred->request_key_auth = nullptr;
	cred->user_ns = user_ns;
}

// Maps [id, id + count) down to kernel ids through the extents (or up,
// from kernel ids): the first id of the result, or -1 when the range lies in
// no single extent.
u32 map_id_range(const struct uid_gid_map *map, u32 id, u32 count, bool down)
{
	u32 extents = __atomic_load_n(&map->nr_extents, __ATOMIC_ACQUIRE);
	u32 last = id + count - 1;
	for (u32 i = 0; i < extents; i++) {
		const struct uid_gid_extent *e = &map->extent[i];
		u32 first = down ? e->first : e->lower_first;
		u32 other = down ? e->lower_first : e->first;
		u32 end = first + e->count - 1;
		if (id >= first && id <= end && last >= first && last <= end)
			return id - first + other;
	}
	return (u32)-1;
}

u32 map_id_down(const struct uid_gid_map *map, u32 id) { return map_id_range(map, id, 1, true); }
u32 map_id_up(const struct uid_gid_map *map, u32 id) { return map_id_range(map, id, 1, false); }

struct uid_gid_map *map_of(struct user_namespace *ns, enum idmap_kind kind)
{
	return kind == IDMAP_UID ? &ns->uid_map : kind == IDMAP_GID ? &ns->gid_map : &ns->projid_map;
}

bool extents_overlap(const struct uid_gid_extent *a, const struct uid_gid_extent *b)
{
	u32 a_end = a->first + a->count - 1, b_end = b->first + b->count - 1;
	u32 al_end = a->lower_first + a->count - 1, bl_end = b->lower_first + b->count - 1;
	bool upper = a->first <= b_end && b->first <= a_end;
	bool lower = a->lower_first <= bl_end && b->lower_first <= al_end;
	return upper || lower;
}

// Whether the writer (and the opener of the file) may install these
// extents into the namespace's map of this kind.
bool new_idmap_permitted(const struct cred *opener, struct user_namespace *ns, enum idmap_kind kind,
                         const struct uid_gid_extent *extents, int count)
{
	const struct cred *cred = opener;

	// One's own id may be mapped without privilege by the namespace owner.
	if (count == 1 && extents[0].count == 1 && cred->euid == ns->owner) {
		u32 id = extents[0].lower_first;
		if (kind == IDMAP_UID) {
			if (make_kuid(ns->parent, id) == cred->euid)
				return true;
		} else if (kind == IDMAP_GID) {
			if (!(ns->flags & USERNS_SETGROUPS_ALLOWED) && make_kgid(ns->parent, id) == cred->egid)
				return true;
		}
	}
	if (kind == IDMAP_PROJID)
		return true;
	int cap = kind == IDMAP_UID ? CAP_SETUID : CAP_SETGID;
	return ns_capable(ns->parent, cap) && cap_capable(opener, ns->parent, cap, 1) == 0;
}

void free_user_ns(struct work_item *work)
{
	struct user_namespace *ns = container_of(work, struct user_namespace, work);
	struct user_namespace *parent;
	do {
		struct ucounts *ucounts = ns->ucounts;
		parent = ns->parent;
		key_put(ns->persistent_keyring_register);
		proc_inode_number_free(ns->ns.inum);
		kmem_cache_free(user_ns_cachep, ns);
		ucount_uncharge(ucounts, UCOUNT_USER_NAMESPACES);
		ns = parent;
	} while (ns != &init_user_ns && atomic_dec_and_test(&parent->count));
}

struct ns_common *userns_ops_get(struct task_struct *task)
{
	rcu_read_lock();
	struct user_namespace *ns = get_user_ns(READ_ONCE(task->real_cred)->user_ns);
	rcu_read_unlock();
	return &ns->ns;
}

void userns_ops_put(struct ns_common *ns) { put_user_ns(to_user_ns(ns)); }

int userns_ops_install(struct nsproxy *set, struct ns_common *ns)
{
	struct user_namespace *user_ns = to_user_ns(ns);

	if (user_ns == current_user_ns())
		return -EINVAL;
	// A multi-threaded or chrooted caller cannot move its threads or root.
	if (!thread_group_empty(current))
		return -EINVAL;
	if (current->fs && fs_state_users(current->fs) > 1)
		return -EINVAL;
	if (!ns_capable(user_ns, CAP_SYS_ADMIN))
		return -EPERM;

	struct cred *cred = prepare_creds();
	if (!cred)
		return -ENOMEM;
	put_user_ns(cred->user_ns);
	set_cred_user_ns(cred, get_user_ns(user_ns));
	return commit_creds(cred);
}

struct user_namespace *userns_ops_owner(struct ns_common *ns) { return to_user_ns(ns)->parent; }

struct ns_common *userns_ops_parent(struct ns_common *ns)
{
	struct user_namespace *parent = to_user_ns(ns)->parent;
	// Visible only from the caller's namespace or below.
	if (!parent || !userns_current_is_descendant(parent))
		return (struct ns_common *)ERR_PTR(-EPERM);
	return &get_user_ns(parent)->ns;
}

} // namespace

extern "C" {

struct user_namespace init_user_ns = {
	.uid_map = {1, {{0, 0, 4294967295U}}},
	.gid_map = {1, {{0, 0, 4294967295U}}},
	.projid_map = {1, {{0, 0, 4294967295U}}},
	.count = ATOMIC_INIT(3),
	.parent = nullptr,
	.level = 0,
	.owner = GLOBAL_ROOT_UID,
	.group = GLOBAL_ROOT_GID,
	.ns = {nullptr, &userns_operations, kInitUserNsInode},
	.flags = USERNS_SETGROUPS_ALLOWED,
	.persistent_keyring_register = nullptr,
	.persistent_keyring_register_sem = __RWSEM_INITIALIZER(init_user_ns.persistent_keyring_register_sem),
	.work = {},
	.ucounts = nullptr,
	.ucount_max = {},
};

const struct proc_ns_operations userns_operations = {
	.name = "user",
	.real_ns_name = "user",
	.type = (int)CF_NEWUSER,
	.get = userns_ops_get,
	.put = userns_ops_put,
	.install = userns_ops_install,
	.owner = userns_ops_owner,
	.get_parent = userns_ops_parent,
};

int userns_create(struct cred *new_cred)
{
	struct user_namespace *parent = new_cred->user_ns;
	kuid_t owner = new_cred->euid;
	kgid_t group = new_cred->egid;
	int ret = -ENOSPC;

	if (parent->level > MAX_USER_NS_LEVEL)
		return -ENOSPC;
	struct ucounts *ucounts = ucount_charge(parent, owner, UCOUNT_USER_NAMESPACES);
	if (!ucounts)
		return -ENOSPC;

	// A chrooted caller could escape its root through the new namespace.
	ret = -EPERM;
	if (task_root_chrooted())
		goto fail_dec;
	// The owner and group must be visible in the parent.
	if (from_kuid(parent, owner) == (u32)-1 || from_kgid(parent, group) == (u32)-1)
		goto fail_dec;

	{
		ret = -ENOMEM;
		auto *ns = (struct user_namespace *)kmem_cache_alloc(user_ns_cachep, GFP_KERNEL | __GFP_ZERO);
		if (!ns)
			goto fail_dec;
		ret = proc_inode_number_alloc(&ns->ns.inum);
		if (ret) {
			kmem_cache_free(user_ns_cachep, ns);
			goto fail_dec;
		}
		ns->ns.ops = &userns_operations;
		atomic_set(&ns->count, 1);
		ns->parent = parent;
		ns->level = parent->level + 1;
		ns->owner = owner;
		ns->group = group;
		INIT_WORK(&ns->work, free_user_ns);
		init_rwsem(&ns->persistent_keyring_register_sem);
		for (int i = 0; i < UCOUNT_COUNTS; i++)
			ns->ucount_max[i] = 2147483647;
		ns->ucounts = ucounts;
		mutex_lock(&userns_state_mutex);
		ns->flags = parent->flags;
		mutex_unlock(&userns_state_mutex);

		// The parent's reference passes from the credentials to the child.
		set_cred_user_ns(new_cred, ns);
		return 0;
	}

fail_dec:
	ucount_uncharge(ucounts, UCOUNT_USER_NAMESPACES);
	return ret;
}

int userns_unshare(unsigned long flags, struct cred **new_cred)
{
	if (!(flags & CF_NEWUSER))
		return 0;
	struct cred *cred = prepare_creds();
	if (!cred)
		return -ENOMEM;
	int err = userns_create(cred);
	if (err) {
		put_cred(cred);
		return err;
	}
	*new_cred = cred;
	return 0;
}

void __put_user_ns(struct user_namespace *ns) { schedule_work(&ns->work); }

bool userns_is_descendant(const struct user_namespace *ancestor, const struct user_namespace *child)
{
	const struct user_namespace *ns = child;
	while (ns->level > ancestor->level)
		ns = ns->parent;
	return ns == ancestor;
}

bool userns_current_is_descendant(const struct user_namespace *ns)
{
	return userns_is_descendant(current_user_ns(), ns);
}

bool userns_setgroups_allowed(const struct user_namespace *ns)
{
	mutex_lock(&userns_state_mutex);
	bool allowed = __atomic_load_n(&ns->gid_map.nr_extents, __ATOMIC_ACQUIRE) != 0 &&
	               (ns->flags & USERNS_SETGROUPS_ALLOWED);
	mutex_unlock(&userns_state_mutex);
	return allowed;
}

kuid_t make_kuid(struct user_namespace *ns, u32 uid) { return map_id_down(&ns->uid_map, uid); }
kgid_t make_kgid(struct user_namespace *ns, u32 gid) { return map_id_down(&ns->gid_map, gid); }
kprojid_t make_kprojid(struct user_namespace *ns, u32 projid) { return map_id_down(&ns->projid_map, projid); }
u32 from_kuid(struct user_namespace *ns, kuid_t uid) { return map_id_up(&ns->uid_map, uid); }
u32 from_kgid(struct user_namespace *ns, kgid_t gid) { return map_id_up(&ns->gid_map, gid); }
u32 from_kprojid(struct user_namespace *ns, kprojid_t projid) { return map_id_up(&ns->projid_map, projid); }

u32 from_kuid_munged(struct user_namespace *ns, kuid_t uid)
{
	u32 id = from_kuid(ns, uid);
	return id == (u32)-1 ? (u32)overflowuid : id;
}

u32 from_kgid_munged(struct user_namespace *ns, kgid_t gid)
{
	u32 id = from_kgid(ns, gid);
	return id == (u32)-1 ? (u32)overflowgid : id;
}

u32 from_kprojid_munged(struct user_namespace *ns, kprojid_t projid)
{
	u32 id = from_kprojid(ns, projid);
	return id == (u32)-1 ? 65534 : id;
}

int idmap_parse(char *text, struct uid_gid_extent *extents, int max_extents)
{
	int count = 0;
	char *pos = text;

	while (*pos) {
		char *line = pos;
		char *next = strchr(line, '\n');
		if (next) {
			*next = 0;
			pos = next + 1;
		} else {
			pos = line + strlen(line);
		}
		if (count >= max_extents)
			return -EINVAL;

		char *p = skip_spaces(line);
		u32 fields[3];
		for (int f = 0; f < 3; f++) {
			if (!isdigit(*p))
				return -EINVAL;
			unsigned long long v = 0;
			while (isdigit(*p)) {
				v = v * 10 + (unsigned long long)(*p - '0');
				if (v > 0xffffffffULL)
					return -EINVAL;
				p++;
			}
			fields[f] = (u32)v;
			// The first two are followed by white space, the last by white
			// space or the end of the line.
			if (f < 2) {
				if (!isspace(*p))
					return -EINVAL;
				p = skip_spaces(p);
			}
		}
		p = skip_spaces(p);
		if (*p)
			return -EINVAL;

		struct uid_gid_extent *e = &extents[count];
		e->first = fields[0];
		e->lower_first = fields[1];
		e->count = fields[2];
		if (e->first == (u32)-1 || e->lower_first == (u32)-1 || e->count == 0)
			return -EINVAL;
		// Neither range may wrap past the largest id.
		if ((u64)e->first + e->count - 1 > 0xffffffffULL || (u64)e->first + e->count - 1 < e->first)
			return -EINVAL;
		if ((u64)e->lower_first + e->count - 1 > 0xffffffffULL)
			return -EINVAL;
		for (int i = 0; i < count; i++)
			if (extents_overlap(&extents[i], e))
				return -EINVAL;
		count++;
	}
	return count ? count : -EINVAL;
}

long idmap_write(struct user_namespace *ns, enum idmap_kind kind, const struct cred *opener, char *buf,
                 size_t len, long long pos)
{
	struct uid_gid_extent extents[UID_GID_MAP_MAX_EXTENTS];
	struct uid_gid_map *map = map_of(ns, kind);
	struct user_namespace *seq_ns = current_user_ns();
	long ret = -EPERM;

	mutex_lock(&userns_state_mutex);
	// Written from the parent or from the namespace itself, once.
	if (!ns->parent || (seq_ns != ns && seq_ns != ns->parent))
		goto out;
	if (map->nr_extents != 0)
		goto out;
	if (kind != IDMAP_PROJID && cap_capable(opener, ns, CAP_SYS_ADMIN, 1) != 0)
		goto out;

	ret = -EINVAL;
	if (pos != 0 || len >= 65536)
		goto out;
	{
		int count = idmap_parse(buf, extents, UID_GID_MAP_MAX_EXTENTS);
		if (count < 0) {
			ret = count;
			goto out;
		}
		ret = -EPERM;
		if (!new_idmap_permitted(opener, ns, kind, extents, count))
			goto out;
		// Each range must lie in one extent of the parent's map.
		const struct uid_gid_map *parent_map = map_of(ns->parent, kind);
		for (int i = 0; i < count; i++) {
			u32 lower = map_id_range(parent_map, extents[i].lower_first, extents[i].count, true);
			if (lower == (u32)-1)
				goto out;
			extents[i].lower_first = lower;
		}
		memcpy(map->extent, extents, sizeof(extents[0]) * (size_t)count);
		__atomic_store_n(&map->nr_extents, (u32)count, __ATOMIC_RELEASE);
		ret = (long)len;
	}
out:
	mutex_unlock(&userns_state_mutex);
	return ret;
}

size_t idmap_show(struct user_namespace *ns, enum idmap_kind kind, struct user_namespace *reader_ns,
                  char *buf, size_t size)
{
	const struct uid_gid_map *map = map_of(ns, kind);
	// A reader inside the namespace sees the lower ids in the parent.
	struct user_namespace *lower_ns = reader_ns == ns && ns->parent ? ns->parent : reader_ns;
	const struct uid_gid_map *lower_map = map_of(lower_ns, kind);
	size_t len = 0;
	u32 extents = __atomic_load_n(&map->nr_extents, __ATOMIC_ACQUIRE);
	for (u32 i = 0; i < extents && len < size; i++) {
		const struct uid_gid_extent *e = &map->extent[i];
		len += (size_t)scnprintf(buf + len, size - len, "%10u %10u %10u\n", e->first,
		                         map_id_up(lower_map, e->lower_first), e->count);
	}
	return len;
}

long userns_setgroups_write(struct user_namespace *ns, const char *buf, size_t len, long long pos)
{
	char kbuf[8];
	bool allow;

	if (pos != 0 || len >= sizeof(kbuf))
		return -EINVAL;
	memcpy(kbuf, buf, len);
	kbuf[len] = 0;
	const char *p = kbuf;
	if (!strncmp(p, "allow", 5)) {
		p += 5;
		allow = true;
	} else if (!strncmp(p, "deny", 4)) {
		p += 4;
		allow = false;
	} else {
		return -EINVAL;
	}
	if (*skip_spaces(p))
		return -EINVAL;

	long ret = -EPERM;
	mutex_lock(&userns_state_mutex);
	if (allow) {
		if (!(ns->flags & USERNS_SETGROUPS_ALLOWED))
			goto out;
	} else {
		if (ns->gid_map.nr_extents != 0)
			goto out;
		ns->flags &= ~USERNS_SETGROUPS_ALLOWED;
	}
	ret = (long)len;
out:
	mutex_unlock(&userns_state_mutex);
	return ret;
}

const char *userns_setgroups_show(struct user_namespace *ns)
{
	return (ns->flags & USERNS_SETGROUPS_ALLOWED) ? "allow\n" : "deny\n";
}

void __init user_namespace_boot_setup(void)
{
	user_ns_cachep = kmem_cache_create("user_namespace", sizeof(struct user_namespace), 0, SLAB_PANIC, nullptr);
}

}
