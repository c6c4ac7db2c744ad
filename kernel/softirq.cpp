// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/bottom_half.h>
#include <zorva/interrupt.h>

extern "C" {

void softirq_boot_setup(void)
{
	TALVEK_PENDING();
}

// Until softirqs exist no vector ever runs: the action is not kept.
void softirq_set_handler(int nr, void (*action)(struct softirq_action *))
{
	TALVEK_PENDING();
}

void softirq_raise(unsigned int nr)
{
	TALVEK_PENDING();
}

void softirq_raise_irqoff(unsigned int nr)
{
	TALVEK_PENDING();
}

unsigned int local_softirq_pending(void)
{
	TALVEK_PENDING();
	return 0;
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
