// The global lock-debugging switch: the first failure turns lock debugging
// off, so that only that failure is reported.
#include <zorva/debug_locks.h>
#include <zorva/printk.h>

extern "C" {

int debug_locks = 1;
int debug_locks_silent;

// 1 when this call turned lock debugging off and its report may be printed
// (everything that follows then reaches the console).
int debug_locks_off(void)
{
	if (__atomic_exchange_n(&debug_locks, 0, __ATOMIC_SEQ_CST) && !READ_ONCE(debug_locks_silent)) {
		if (console_loglevel)
			console_loglevel = 15;
		return 1;
	}
	return 0;
}

}
