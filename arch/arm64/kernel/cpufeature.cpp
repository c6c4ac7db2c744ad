// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <asm/cpufeature.h>

extern "C" {

bool cpus_have_cap(unsigned int num)
{
	TALVEK_PENDING();
	return false;
}

// The instruction-cache policy bits (ICACHE_POLICY_*); none until the cache
// type is read.
unsigned long arm64_icache_flags;

}
