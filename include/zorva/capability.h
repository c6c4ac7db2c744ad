// Capabilities: the privileges a task's credentials hold.
#pragma once

#include <zorva/compiler.h>

struct task_struct;

#define CAP_SYS_ADMIN 21
#define CAP_SYSLOG 34

__BEGIN_C
// Whether the task's objective credentials hold `cap`, without an audit
// record.
bool task_has_cap_noaudit(struct task_struct *task, int cap);
__END_C
