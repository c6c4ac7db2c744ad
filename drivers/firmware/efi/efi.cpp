// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/efi.h>

extern "C" {

void efi_init(void)
{
	TALVEK_PENDING();
}

bool efi_enabled(int bit)
{
	TALVEK_PENDING();
	return false;
}

}
