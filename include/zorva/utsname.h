// The system identification (uname): the names the kernel reports, kept per
// UTS namespace.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/kref.h>
#include <zorva/ns_common.h>

#define __NEW_UTS_LEN 64

struct new_utsname {
	char sysname[__NEW_UTS_LEN + 1];
	char nodename[__NEW_UTS_LEN + 1];
	char release[__NEW_UTS_LEN + 1];
	char version[__NEW_UTS_LEN + 1];
	char machine[__NEW_UTS_LEN + 1];
	char domainname[__NEW_UTS_LEN + 1];
};
static_assert(sizeof(struct new_utsname) == 390);

struct user_namespace;
struct ucounts;
struct rw_semaphore;

struct uts_namespace {
	struct kref kref;
	struct new_utsname name;
	struct user_namespace *user_ns;
	struct ucounts *ucounts;
	struct ns_common ns;
};

// The names whose change uts_proc_notify reports.
enum uts_proc {
	UTS_PROC_OSTYPE,
	UTS_PROC_OSRELEASE,
	UTS_PROC_VERSION,
	UTS_PROC_HOSTNAME,
	UTS_PROC_DOMAINNAME,
};

__BEGIN_C
extern struct uts_namespace init_uts_ns;
extern struct rw_semaphore uts_sem;
extern const struct proc_ns_operations utsns_operations;

// Sets the machine name ("aarch64").
void utsname_set_machine(const char *machine);
// The current task's names.
struct new_utsname *utsname(void);
struct uts_namespace *utsns_copy(unsigned long flags, struct user_namespace *user_ns,
                                 struct uts_namespace *old);
void free_uts_ns(struct kref *kref);
// Wakes the pollers of the host or domain name file.
void uts_proc_notify(enum uts_proc which);
__END_C

static inline void get_uts_ns(struct uts_namespace *ns) { kref_get(&ns->kref); }
static inline void put_uts_ns(struct uts_namespace *ns) { kref_put(&ns->kref, free_uts_ns); }
