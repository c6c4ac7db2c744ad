// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/efi.h>

extern "C" void efi_reboot(int mode, const char *cmd)
{
	TALVEK_PENDING();
}
