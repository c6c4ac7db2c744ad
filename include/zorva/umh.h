// User-mode helpers: programs the kernel starts in user space.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/parser.h>

// Wait modes.
#define UMH_MODE_NOWAIT 0
#define UMH_MODE_EXEC 1
#define UMH_MODE_PROC 2
#define UMH_MODE_KILLABLE 4

// Disable states.
#define UMH_STATE_ENABLED 0
#define UMH_STATE_FREEZING 1
#define UMH_STATE_DISABLED 2

__BEGIN_C
int call_usermodehelper(const char *path, char **argv, char **envp, int wait);
int umh_disable_and_wait(int state);
__END_C

__BEGIN_C
// Allows user-mode helper programs to be started from now on.
void umh_enable(void);
__END_C
