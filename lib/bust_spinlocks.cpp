// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" void bust_spinlocks(int yes)
{
	TALVEK_PENDING();
}
