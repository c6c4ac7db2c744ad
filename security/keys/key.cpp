// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/key.h>

extern "C" {

void keys_boot_setup(void)
{
	TALVEK_PENDING();
}

}
