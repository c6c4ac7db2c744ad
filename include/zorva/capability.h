// Capabilities: the privileges a task's credentials hold, one bit each.
#pragma once

#include <zorva/compiler.h>

struct task_struct;
struct user_namespace;

#define CAP_SYS_ADMIN 21
#define CAP_SYS_BOOT 22
#define CAP_SYS_NICE 23
#define CAP_SYS_TIME 25
#define CAP_SYSLOG 34

__BEGIN_C
// Whether the task's objective credentials hold `cap`, without an audit
// record.
bool task_has_cap_noaudit(struct task_struct *task, int cap);
bool ns_capable(struct user_namespace *ns, int cap);
// Whether the current task holds `cap` in the initial user namespace.
bool capable(int cap);
__END_C
