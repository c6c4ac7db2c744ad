// Placeholders for services this file's owner provides once it is built.
// Until signal file descriptors exist nobody waits on a handler table.
#include <zorva/pending.h>
#include <zorva/signalfd.h>

extern "C" void signalfd_sighand_cleanup(struct sighand_table *sighand)
{
	TALVEK_PENDING();
}
