// Credentials, capabilities, supplementary groups and user namespaces:
// the prepare/commit/abort counts, the capability checks across user
// namespaces and after uid changes, group lists, namespace creation limits
// and the id maps with their text form. Cases that change credentials run
// in kernel threads of their own, so the runner keeps its own.
#include "ktest.h"
#include <zorva/cred.h>
#include <zorva/capability.h>
#include <zorva/security.h>
#include <zorva/user_namespace.h>
#include <zorva/sched.h>
#include <zorva/sys.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/signal.h>

namespace {

int commit_counts_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	const struct cred *old = current_cred();
	int old_usage = atomic_read(&old->usage);

	struct cred *new_cred = prepare_creds();
	KT_EXPECT(t, new_cred != nullptr);
	KT_EXPECT_EQ(t, atomic_read(&new_cred->usage), 1);
	KT_EXPECT_EQ(t, atomic_read(&new_cred->subscribers), 0);
	// A discarded copy leaves the task as it was.
	abort_creds(new_cred);
	KT_EXPECT(t, current_cred() == old);
	KT_EXPECT_EQ(t, atomic_read(&old->usage), old_usage);

	get_cred(old);
	new_cred = prepare_creds();
	new_cred->euid = new_cred->fsuid = 77;
	current->death_signal = SIGUSR1;
	KT_EXPECT_EQ(t, commit_creds(new_cred), 0);
	KT_EXPECT(t, current_cred() == new_cred && current_real_cred() == new_cred);
	KT_EXPECT_EQ(t, atomic_read(&new_cred->subscribers), 2);
	KT_EXPECT_EQ(t, atomic_read(&old->subscribers), 0);
	// An effective-uid change clears the parent-death signal.
	KT_EXPECT_EQ(t, current->death_signal, 0);
	KT_EXPECT_EQ(t, current_euid(), 77u);

	// Overriding the subjective credentials only.
	const struct cred *prev = override_creds(old);
	KT_EXPECT(t, prev == new_cred);
	KT_EXPECT(t, current_cred() == old && current_real_cred() == new_cred);
	revert_creds(prev);
	KT_EXPECT(t, current_cred() == new_cred);
	put_cred(old);
	validate_process_creds();
	return 0;
}

void prepare_commit_abort(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(commit_counts_body, t), 0); }

struct cap_case {
	const char *what;
	kernel_cap_t effective;
	int cap;
	bool held;
};

void capability_checks(struct ktest *t)
{
	struct cred probe = boot_cred;
	static const cap_case cases[] = {
		{"full set", CAP_FULL_SET, CAP_SYS_ADMIN, true},
		{"only the one", CAP_TO_MASK(CAP_SYS_NICE), CAP_SYS_NICE, true},
		{"another one", CAP_TO_MASK(CAP_SYS_NICE), CAP_SYS_ADMIN, false},
		{"empty set", 0, CAP_CHOWN, false},
		{"highest", CAP_TO_MASK(CAP_AUDIT_READ), CAP_AUDIT_READ, true},
	};
	for (const auto &c : cases) {
		probe.cap_effective = c.effective;
		if ((cap_capable(&probe, &init_user_ns, c.cap, 1) == 0) != c.held)
			ktest_fail(t, __FILE__, __LINE__, "%s", c.what);
	}
	// The runner holds every capability.
	KT_EXPECT(t, capable(CAP_SYS_ADMIN));
	KT_EXPECT(t, has_capability(current, CAP_SYS_BOOT));
	KT_EXPECT(t, current->flags & TF_USED_SUPERUSER);
}

// The owner of a child namespace holds every capability in it; a
// namespace's capabilities do not reach its parent.
int userns_caps_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct cred *cred = prepare_creds();
	KT_EXPECT_EQ(t, userns_create(cred), 0);
	struct user_namespace *child = cred->user_ns;
	KT_EXPECT_EQ(t, child->level, 1);
	KT_EXPECT(t, child->parent == &init_user_ns);
	KT_EXPECT_EQ(t, cred->cap_effective, CAP_FULL_SET);
	// Full capabilities inside; none over the parent.
	KT_EXPECT_EQ(t, cap_capable(cred, child, CAP_SYS_ADMIN, 1), 0);
	KT_EXPECT_EQ(t, cap_capable(cred, &init_user_ns, CAP_SYS_ADMIN, 1), -EPERM);
	// The parent's owner of the child has them even without them in its set.
	struct cred owner = boot_cred;
	owner.cap_effective = 0;
	KT_EXPECT_EQ(t, cap_capable(&owner, child, CAP_SYS_ADMIN, 1), 0);
	owner.euid = 5;
	KT_EXPECT_EQ(t, cap_capable(&owner, child, CAP_SYS_ADMIN, 1), -EPERM);
	KT_EXPECT(t, userns_is_descendant(&init_user_ns, child));
	KT_EXPECT(t, !userns_is_descendant(child, &init_user_ns));
	// Nothing maps into a namespace whose maps are not written.
	KT_EXPECT_EQ(t, make_kuid(child, 0), INVALID_UID);
	KT_EXPECT_EQ(t, from_kuid_munged(child, 0), (u32)DEFAULT_OVERFLOWUID);
	abort_creds(cred);
	return 0;
}

void user_namespace_capabilities(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(userns_caps_body, t), 0); }

// Each level is entered and maps root to its parent's root, so that the
// next one can be made from inside; 33 levels below the initial namespace,
// the 34th is refused.
int userns_nesting_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	int created = 0;
	int err;
	for (;;) {
		struct cred *cred = prepare_creds();
		err = userns_create(cred);
		if (err) {
			abort_creds(cred);
			break;
		}
		created++;
		struct user_namespace *ns = cred->user_ns;
		commit_creds(cred);
		char map[] = "0 0 1\n";
		if (idmap_write(ns, IDMAP_UID, current_cred(), map, 6, 0) != 6 ||
		    userns_setgroups_write(ns, "deny", 4, 0) != 4 ||
		    idmap_write(ns, IDMAP_GID, current_cred(), map, 6, 0) != 6) {
			ktest_fail(t, __FILE__, __LINE__, "maps of level %d refused", ns->level);
			return 0;
		}
	}
	KT_EXPECT_EQ(t, created, MAX_USER_NS_LEVEL + 1);
	KT_EXPECT_EQ(t, err, -ENOSPC);
	return 0;
}

void user_namespace_nesting(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(userns_nesting_body, t), 0); }

struct map_case {
	const char *text;
	long result;
};

// The maps of a namespace owned by the writer, written from the parent.
int idmap_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	static const map_case refused[] = {
		{"0 0 0\n", -EINVAL},
		{"0 0\n", -EINVAL},
		{"4294967295 0 1\n", -EINVAL},
		{"0 0 1 x\n", -EINVAL},
		{"0 0 10\n5 100 1\n", -EINVAL},
		{"0 0 1\n1 1 1\n2 2 1\n3 3 1\n4 4 1\n5 5 1\n", -EINVAL},
	};
	struct cred *cred = prepare_creds();
	userns_create(cred);
	struct user_namespace *ns = cred->user_ns;
	char buf[128];

	for (const auto &c : refused) {
		strlcpy(buf, c.text, sizeof(buf));
		long ret = idmap_write(ns, IDMAP_UID, current_cred(), buf, strlen(c.text), 0);
		if (ret != c.result)
			ktest_fail(t, __FILE__, __LINE__, "'%s': %ld", c.text, ret);
	}
	strlcpy(buf, "0 0 1", sizeof(buf));
	KT_EXPECT_EQ(t, idmap_write(ns, IDMAP_UID, current_cred(), buf, 5, 1), -EINVAL);  // not at offset 0

	const char map[] = "0 1000 10\n100 2000 5\n";
	strlcpy(buf, map, sizeof(buf));
	KT_EXPECT_EQ(t, idmap_write(ns, IDMAP_UID, current_cred(), buf, sizeof(map) - 1, 0), (long)sizeof(map) - 1);
	// Written once only.
	strlcpy(buf, map, sizeof(buf));
	KT_EXPECT_EQ(t, idmap_write(ns, IDMAP_UID, current_cred(), buf, sizeof(map) - 1, 0), -EPERM);
	KT_EXPECT_EQ(t, make_kuid(ns, 0), 1000u);
	KT_EXPECT_EQ(t, make_kuid(ns, 9), 1009u);
	KT_EXPECT_EQ(t, make_kuid(ns, 10), INVALID_UID);
	KT_EXPECT_EQ(t, make_kuid(ns, 104), 2004u);
	KT_EXPECT_EQ(t, from_kuid(ns, 2001), 101u);
	KT_EXPECT_EQ(t, from_kuid_munged(ns, 5), (u32)DEFAULT_OVERFLOWUID);

	char shown[128];
	size_t len = idmap_show(ns, IDMAP_UID, &init_user_ns, shown, sizeof(shown));
	KT_EXPECT_EQ(t, len, 2 * 33);
	KT_EXPECT(t, !strncmp(shown, "         0       1000         10\n", 33));

	// "deny" is refused once the gid map is written; "allow" after "deny"
	// is refused.
	KT_EXPECT_STREQ(t, userns_setgroups_show(ns), "allow\n");
	KT_EXPECT_EQ(t, userns_setgroups_write(ns, "deny", 4, 0), 4);
	KT_EXPECT_STREQ(t, userns_setgroups_show(ns), "deny\n");
	KT_EXPECT_EQ(t, userns_setgroups_write(ns, "allow", 5, 0), -EPERM);
	KT_EXPECT_EQ(t, userns_setgroups_write(ns, "maybe", 5, 0), -EINVAL);
	strlcpy(buf, "0 0 1\n", sizeof(buf));
	KT_EXPECT_EQ(t, idmap_write(ns, IDMAP_GID, current_cred(), buf, 6, 0), 6);
	KT_EXPECT_EQ(t, userns_setgroups_write(ns, "deny", 4, 0), -EPERM);
	abort_creds(cred);
	return 0;
}

void id_maps(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(idmap_body, t), 0); }

// Dropping root by uid: permitted and effective capabilities go unless the
// keep-capabilities bit is set.
void setuid_capability_fixup(struct ktest *t)
{
	struct cred old = boot_cred;
	struct cred changed = boot_cred;
	changed.uid = changed.euid = changed.suid = changed.fsuid = 1000;
	KT_EXPECT_EQ(t, cap_task_fix_setuid(&changed, &old, LSM_SETID_RES), 0);
	KT_EXPECT_EQ(t, changed.cap_permitted, 0u);
	KT_EXPECT_EQ(t, changed.cap_effective, 0u);

	// Only the effective uid leaves root: the effective set goes.
	changed = boot_cred;
	changed.euid = 1000;
	KT_EXPECT_EQ(t, cap_task_fix_setuid(&changed, &old, LSM_SETID_RE), 0);
	KT_EXPECT_EQ(t, changed.cap_permitted, CAP_FULL_SET);
	KT_EXPECT_EQ(t, changed.cap_effective, 0u);
	// ...and coming back restores it from the permitted set.
	struct cred back = changed;
	back.euid = 0;
	KT_EXPECT_EQ(t, cap_task_fix_setuid(&back, &changed, LSM_SETID_RE), 0);
	KT_EXPECT_EQ(t, back.cap_effective, CAP_FULL_SET);

	// A file-system uid leaving root drops the file-system capabilities.
	changed = boot_cred;
	changed.fsuid = 1000;
	KT_EXPECT_EQ(t, cap_task_fix_setuid(&changed, &old, LSM_SETID_FS), 0);
	KT_EXPECT_EQ(t, changed.cap_effective & CAP_TO_MASK(CAP_CHOWN), 0u);
	KT_EXPECT(t, changed.cap_effective & CAP_TO_MASK(CAP_SYS_ADMIN));
	KT_EXPECT_EQ(t, cap_task_fix_setuid(&changed, &old, 3), -EINVAL);
}

int groups_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	static const kgid_t unsorted[] = {50, 7, 300, 1, 42};
	struct group_info *gi = groups_alloc(ARRAY_SIZE(unsorted));
	KT_EXPECT(t, gi != nullptr);
	if (!gi)
		return 0;
	memcpy(gi->gid, unsorted, sizeof(unsorted));
	KT_EXPECT_EQ(t, set_current_groups(gi), 0);
	put_group_info(gi);

	const struct group_info *now = current_cred()->group_info;
	for (int i = 1; i < now->ngroups; i++)
		KT_EXPECT(t, now->gid[i - 1] < now->gid[i]);
	for (kgid_t gid : unsorted)
		KT_EXPECT(t, in_group_p(gid) && in_egroup_p(gid));
	KT_EXPECT(t, !groups_contains(now, 8));
	KT_EXPECT(t, !groups_contains(nullptr, 7));
	// The file-system gid counts too.
	KT_EXPECT(t, in_group_p(current_cred()->fsgid));
	return 0;
}

void supplementary_groups(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(groups_body, t), 0); }

// capset keeps the rules: no new permitted bits, effective within
// permitted, inheritable within inheritable plus the bounding set.
void capset_rules(struct ktest *t)
{
	struct cred old = boot_cred;
	old.cap_permitted = CAP_TO_MASK(CAP_KILL) | CAP_TO_MASK(CAP_CHOWN);
	old.cap_effective = 0;
	struct cred target = old;
	kernel_cap_t eff = CAP_TO_MASK(CAP_KILL), inh = 0, perm = CAP_TO_MASK(CAP_KILL);
	KT_EXPECT_EQ(t, cap_capset(&target, &old, &eff, &inh, &perm), 0);
	KT_EXPECT_EQ(t, target.cap_permitted, CAP_TO_MASK(CAP_KILL));
	perm = CAP_TO_MASK(CAP_SYS_ADMIN);
	KT_EXPECT_EQ(t, cap_capset(&target, &old, &eff, &inh, &perm), -EPERM);
	perm = CAP_TO_MASK(CAP_CHOWN);
	KT_EXPECT_EQ(t, cap_capset(&target, &old, &eff, &inh, &perm), -EPERM);
}

} // namespace

KTEST_SUITE(cred, "cred",
	KTEST_CASE(prepare_commit_abort),
	KTEST_CASE(capability_checks),
	KTEST_CASE(setuid_capability_fixup),
	KTEST_CASE(capset_rules),
	KTEST_CASE(supplementary_groups),
	KTEST_CASE(user_namespace_capabilities),
	KTEST_CASE(user_namespace_nesting),
	KTEST_CASE(id_maps));
