// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void sort_kernel_extable(void)
{
	TALVEK_PENDING();
}

}
