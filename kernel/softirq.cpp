// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/interrupt.h>
#include <zorva/bottom_half.h>

extern "C" {

void softirq_boot_setup(void)
{
	TALVEK_PENDING();
}

void __local_bh_disable_ip(unsigned long ip, unsigned int cnt)
{
	TALVEK_PENDING();
}

void __local_bh_enable_ip(unsigned long ip, unsigned int cnt)
{
	TALVEK_PENDING();
}

}

#include <zorva/nmi.h>

extern "C" {

void nmi_enter(void)
{
	TALVEK_PENDING();
}

void nmi_exit(void)
{
	TALVEK_PENDING();
}

}
