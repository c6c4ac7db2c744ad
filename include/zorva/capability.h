// Capabilities: the superuser's powers, one bit each.
#pragma once
#include <zorva/compiler.h>

#define CAP_SYS_ADMIN 21
#define CAP_SYS_BOOT 22

struct user_namespace;

__BEGIN_C
bool ns_capable(struct user_namespace *ns, int cap);
__END_C
