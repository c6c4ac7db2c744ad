// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" void print_modules(void)
{
	TALVEK_PENDING();
}
