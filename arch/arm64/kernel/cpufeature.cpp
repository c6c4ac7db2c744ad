// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <asm/cpufeature.h>

extern "C" {

bool cpus_have_cap(unsigned int num)
{
	TALVEK_PENDING();
	return false;
}

}
