// What the spinlocks need of the kernel on the host: the bounds of the lock
// text (the host linker keeps no such section bounds) and the bottom-half
// switches, which are no-ops in a test process.
#include <atomic>
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/cpumask.h>
#include <zorva/spinlock.h>

extern "C" {
char __lock_text_start[1], __lock_text_end[1];

void __local_bh_disable_ip(unsigned long ip, unsigned int cnt) {}
void __local_bh_enable_ip(unsigned long ip, unsigned int cnt) {}
}

// Lock-debugging reports go nowhere on the host; no CPU capability is present.
extern "C" {
int debug_locks_off(void) { return 0; }
void dump_stack(void) {}
bool cpus_have_cap(unsigned int num) { return false; }
}

// Each thread gets the next CPU number the first time it asks.
extern "C" unsigned int smp_processor_id(void)
{
	static std::atomic<unsigned int> next_cpu;
	thread_local unsigned int cpu = next_cpu++ % CONFIG_NR_CPUS;
	return cpu;
}
