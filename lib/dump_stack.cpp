// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/bug.h>

extern "C" {

void dump_stack(void)
{
	TALVEK_PENDING();
}

}
