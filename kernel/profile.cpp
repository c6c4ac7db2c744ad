// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/profile.h>

extern "C" {

void profile_boot_setup(void)
{
	TALVEK_PENDING();
}

}
