// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/utsname.h>

// Sets the machine name of the system identification.
extern "C" void utsname_set_machine(const char *machine)
{
	TALVEK_PENDING();
}
