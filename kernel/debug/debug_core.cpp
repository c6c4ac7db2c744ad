// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/kdb.h>

extern "C" {

void kernel_debugger_early_setup(void)
{
	TALVEK_PENDING();
}

}
