// System sleep states and the platform's suspend operations.
#pragma once
#include <zorva/compiler.h>

#define PM_SUSPEND_ON 0
#define PM_SUSPEND_TO_IDLE 1
#define PM_SUSPEND_STANDBY 2
#define PM_SUSPEND_MEM 3

// Supplied by the platform; all but `valid` and `enter` may be empty.
struct platform_suspend_ops {
	int (*valid)(int state);
	int (*begin)(int state);
	int (*prepare)(void);
	int (*prepare_late)(void);
	int (*enter)(int state);
	void (*wake)(void);
	void (*finish)(void);
	bool (*suspend_again)(void);
	void (*end)(void);
	void (*recover)(void);
};

struct page;
struct notifier_entry;

// Events of the suspend and hibernation listeners.
#define PM_HIBERNATION_PREPARE 0x0001
#define PM_POST_HIBERNATION 0x0002
#define PM_SUSPEND_PREPARE 0x0003
#define PM_POST_SUSPEND 0x0004
#define PM_RESTORE_PREPARE 0x0005
#define PM_POST_RESTORE 0x0006

// The suspend-to-idle state word: entering while the CPUs go to their
// suspend-to-idle states.
#define SUSPEND_IDLE_NONE 0
#define SUSPEND_IDLE_ENTERING 1

__BEGIN_C
extern int suspend_idle_state;
void suspend_set_ops(const struct platform_suspend_ops *ops);
// The hibernation bitmaps' marks of single frames (no-ops while the
// bitmaps do not exist).
bool swsusp_page_is_forbidden(struct page *page);
void swsusp_set_page_free(struct page *page);
void swsusp_unset_page_free(struct page *page);
int hibernation_start(void);
// Listeners told before and after suspend and hibernation.
int register_pm_notifier(struct notifier_entry *nb);
int unregister_pm_notifier(struct notifier_entry *nb);
__END_C

#include <zorva/mutex.h>
__BEGIN_C
// The system-sleep lock: held across a sleep transition.
extern struct mutex pm_mutex;
__END_C
