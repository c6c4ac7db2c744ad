// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/device.h>

extern "C" void syscore_run_shutdown(void)
{
	TALVEK_PENDING();
}

#include <zorva/syscore_ops.h>

// Nothing suspends, resumes or shuts the system core down yet: the hooks
// would never be called.
extern "C" void register_syscore_ops(struct syscore_ops *ops)
{
	TALVEK_PENDING();
}
