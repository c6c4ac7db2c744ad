// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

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

extern "C" void arm64_smp_init_cpus(void)
{
	TALVEK_PENDING();
}

extern "C" int arm64_read_enable_method(int cpu)
{
	TALVEK_PENDING();
	return 0;
}
