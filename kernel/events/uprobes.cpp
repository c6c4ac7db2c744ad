// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

struct pt_regs;

extern "C" void uprobe_notify_resume(struct pt_regs *regs)
{
	TALVEK_PENDING();
}
