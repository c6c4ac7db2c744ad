// The consoles' oops mode. While the oops-in-progress count is raised, the
// consoles break their locks to print, so that an oops report gets out even
// when the failing code held a console lock. Leaving the mode unblanks the
// screen and the consoles so the report can be read, and wakes the kernel
// log readers once the last oops is over.
#include <zorva/debug_locks.h>
#include <zorva/panic.h>
#include <zorva/console.h>
#include <zorva/printk.h>
#include <zorva/vt_kern.h>

extern "C" void oops_console_mode_set(int on)
{
	if (on) {
		++oops_in_progress;
	} else {
		do_unblank_screen(0);
		console_unblank_all();
		if (--oops_in_progress == 0)
			printk_wake_readers();
	}
}

// The older name of the same switch.
extern "C" void bust_spinlocks(int yes) { oops_console_mode_set(yes); }
