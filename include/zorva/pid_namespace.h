// PID namespaces as the rest of the kernel sees them.
#pragma once
#include <zorva/compiler.h>

struct pid_namespace;
struct user_namespace;
struct task_struct;

__BEGIN_C
struct pid_namespace *task_active_pid_ns(struct task_struct *task);
// The user namespace that owns `ns`.
struct user_namespace *pidns_owner_ns(struct pid_namespace *ns);
// The reboot system call inside a namespace: 0 in the initial one (the
// machine goes down); otherwise ends the namespace's init (and the caller),
// or -22 for a command that is not a restart, halt or power-off.
int pidns_reboot_request(struct pid_namespace *ns, int cmd);
__END_C

__BEGIN_C
void pid_namespace_boot_setup(void);
__END_C
