// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" {

bool kexec_crash_loaded(void)
{
	TALVEK_PENDING();
	return false;
}

}
