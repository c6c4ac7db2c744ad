// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/debug_locks.h>

extern "C" {

// Answers as when lock debugging is already off: no report is printed.
int debug_locks_off(void)
{
	TALVEK_PENDING();
	return 0;
}

}
