// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/elevator.h>

// No module can be requested until the block layer and the module loader
// exist.
extern "C" void iosched_default_module_load(void)
{
	TALVEK_PENDING();
}
