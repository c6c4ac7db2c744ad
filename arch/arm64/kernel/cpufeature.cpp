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

extern "C" {

bool arm64_this_cpu_has_capability(unsigned int num)
{
	TALVEK_PENDING();
	return false;
}

u64 cpufeature_sanitised_reg_value(u32 sys_id)
{
	TALVEK_PENDING();
	return 0;
}

}
