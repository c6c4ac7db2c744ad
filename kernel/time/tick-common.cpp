// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/tick.h>

extern "C" {

void tick_boot_setup(void)
{
	TALVEK_PENDING();
}

// The tick never stops until tickless idle exists.
void tick_idle_enter(void)
{
	TALVEK_PENDING_QUIET();
}

void tick_idle_exit(void)
{
	TALVEK_PENDING_QUIET();
}

bool tick_broadcast_expired(void)
{
	TALVEK_PENDING_QUIET();
	return false;
}

// The tick never stops yet: there is nothing to catch up or re-decide.
void tick_irq_enter_hook(void)
{
	TALVEK_PENDING();
}

void tick_nohz_irq_exit_hook(void)
{
	TALVEK_PENDING();
}

bool tick_stopped_on_this_cpu(void)
{
	TALVEK_PENDING();
	return false;
}

bool tick_nohz_full_cpu(unsigned int cpu)
{
	TALVEK_PENDING();
	return false;
}

// No CPU's timer is handed to a broadcast device yet.
void tick_broadcast_receive(void)
{
	TALVEK_PENDING();
}

}

// Until the tick core exists no CPU owns the timekeeping tick, broadcasts
// for others or has clock-event devices to release when it dies.
extern "C" void tick_do_timer_handover(void)
{
	TALVEK_PENDING();
}

extern "C" void tick_broadcast_take_over_from_dead_cpu(int cpu)
{
	TALVEK_PENDING();
}

extern "C" void clockevents_release_dead_cpu(int cpu)
{
	TALVEK_PENDING();
}
