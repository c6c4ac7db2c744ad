// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <asm/smp.h>

extern "C" {

void arm64_prepare_boot_cpu(void)
{
	TALVEK_PENDING();
}

void arm64_secondary_start_kernel(void)
{
	TALVEK_PENDING();
}

}

extern "C" void arm64_smp_stop_others(void)
{
	TALVEK_PENDING();
}

extern "C" void arm64_crash_stop_others(void)
{
	TALVEK_PENDING();
}

extern "C" bool arm64_cpu_hwid_matches(int cpu, u64 hwid)
{
	TALVEK_PENDING();
	return false;
}
