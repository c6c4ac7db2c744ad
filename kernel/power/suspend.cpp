// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/suspend.h>

extern "C" void suspend_set_ops(const struct platform_suspend_ops *ops)
{
	TALVEK_PENDING();
}

extern "C" {
int suspend_idle_state;
}
