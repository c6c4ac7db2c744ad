// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <asm/cpufeature.h>

extern "C" {

void arm64_asid_bits_verify(void)
{
	TALVEK_PENDING();
}

}
