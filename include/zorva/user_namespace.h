// User namespaces: nesting, ownership, the uid, gid and project-id maps with
// their text files, the setgroups switch and the conversion of ids between a
// namespace and the kernel; the per-user namespace counts that limit how many
// namespaces each user may create.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/atomic.h>
#include <zorva/list.h>
#include <zorva/rwsem.h>
#include <zorva/workqueue.h>
#include <zorva/ns_common.h>

// Kernel (initial-namespace) ids; -1 is invalid.
typedef u32 kuid_t;
typedef u32 kgid_t;
typedef u32 kprojid_t;
#define INVALID_UID ((kuid_t)-1)
#define INVALID_GID ((kgid_t)-1)
#define GLOBAL_ROOT_UID ((kuid_t)0)
#define GLOBAL_ROOT_GID ((kgid_t)0)
static inline bool uid_valid(kuid_t uid) { return uid != INVALID_UID; }
static inline bool gid_valid(kgid_t gid) { return gid != INVALID_GID; }

// An id map: up to five extents; ids first .. first + count - 1 inside the
// namespace are kernel ids lower_first .. lower_first + count - 1.
#define UID_GID_MAP_MAX_EXTENTS 5
struct uid_gid_extent {
	u32 first;
	u32 lower_first;
	u32 count;
};
struct uid_gid_map {
	u32 nr_extents;
	struct uid_gid_extent extent[UID_GID_MAP_MAX_EXTENTS];
};

// The kinds of per-user namespace counts.
enum ucount_type {
	UCOUNT_USER_NAMESPACES,
	UCOUNT_PID_NAMESPACES,
	UCOUNT_UTS_NAMESPACES,
	UCOUNT_IPC_NAMESPACES,
	UCOUNT_NET_NAMESPACES,
	UCOUNT_MNT_NAMESPACES,
	UCOUNT_CGROUP_NAMESPACES,
	UCOUNT_INOTIFY_INSTANCES,
	UCOUNT_INOTIFY_WATCHES,
	UCOUNT_COUNTS,
};

#define USERNS_SETGROUPS_ALLOWED 1UL
// Nesting limit: 33 levels below the initial namespace.
#define MAX_USER_NS_LEVEL 32

struct key;
struct ctl_table_set;

struct user_namespace {
	struct uid_gid_map uid_map;
	struct uid_gid_map gid_map;
	struct uid_gid_map projid_map;
	atomic_t count;
	struct user_namespace *parent;
	int level;
	kuid_t owner;
	kgid_t group;
	struct ns_common ns;
	unsigned long flags;
	struct key *persistent_keyring_register;
	struct rw_semaphore persistent_keyring_register_sem;
	struct work_item work;
	// The creator's count record in the parent.
	struct ucounts *ucounts;
	int ucount_max[UCOUNT_COUNTS];
};

// One user's counts charged in one namespace.
struct ucounts {
	struct hash_chain_node node;
	struct user_namespace *ns;
	kuid_t uid;
	int count;
	atomic_t ucount[UCOUNT_COUNTS];
};

// The overflow ids reported for unmapped ids.
#define DEFAULT_OVERFLOWUID 65534
#define DEFAULT_OVERFLOWGID 65534

struct cred;

__BEGIN_C
extern struct user_namespace init_user_ns;
extern const struct proc_ns_operations userns_operations;
extern int overflowuid, overflowgid;

// Moves the credentials into a new child of their user namespace; 0 or an
// error (the credentials are unchanged on failure).
int userns_create(struct cred *new_cred);
// With CF_NEWUSER: new credentials in a new user namespace in *new_cred.
int userns_unshare(unsigned long flags, struct cred **new_cred);
void __put_user_ns(struct user_namespace *ns);
bool userns_is_descendant(const struct user_namespace *ancestor, const struct user_namespace *child);
bool userns_current_is_descendant(const struct user_namespace *ns);
bool userns_setgroups_allowed(const struct user_namespace *ns);

kuid_t make_kuid(struct user_namespace *ns, u32 uid);
kgid_t make_kgid(struct user_namespace *ns, u32 gid);
kprojid_t make_kprojid(struct user_namespace *ns, u32 projid);
u32 from_kuid(struct user_namespace *ns, kuid_t uid);
u32 from_kgid(struct user_namespace *ns, kgid_t gid);
u32 from_kprojid(struct user_namespace *ns, kprojid_t projid);
u32 from_kuid_munged(struct user_namespace *ns, kuid_t uid);
u32 from_kgid_munged(struct user_namespace *ns, kgid_t gid);
u32 from_kprojid_munged(struct user_namespace *ns, kprojid_t projid);

// The text interface of a map: parses and installs the lines in `buf`
// (nul-terminated, len bytes) into `map` of `ns`, checking the writer's
// rights (`opener` is the credentials the file was opened with). The byte
// count or an error.
enum idmap_kind { IDMAP_UID, IDMAP_GID, IDMAP_PROJID };
long idmap_write(struct user_namespace *ns, enum idmap_kind kind, const struct cred *opener,
                 char *buf, size_t len, long long pos);
// Formats the map as seen by a reader in `reader_ns` into buf; the length.
size_t idmap_show(struct user_namespace *ns, enum idmap_kind kind,
                  struct user_namespace *reader_ns, char *buf, size_t size);
// The "setgroups" file: "allow" or "deny".
long userns_setgroups_write(struct user_namespace *ns, const char *buf, size_t len, long long pos);
const char *userns_setgroups_show(struct user_namespace *ns);

// Parses map lines into extents (no permission or parent checks): the
// number of extents, or -EINVAL.
int idmap_parse(char *text, struct uid_gid_extent *extents, int max_extents);

struct ucounts *ucount_charge(struct user_namespace *ns, kuid_t uid, enum ucount_type type);
void ucount_uncharge(struct ucounts *ucounts, enum ucount_type type);

void user_namespace_boot_setup(void);
__END_C

static inline struct user_namespace *get_user_ns(struct user_namespace *ns)
{
	if (ns != &init_user_ns)
		atomic_inc(&ns->count);
	return ns;
}

static inline void put_user_ns(struct user_namespace *ns)
{
	if (ns && ns != &init_user_ns && atomic_dec_and_test(&ns->count))
		__put_user_ns(ns);
}
