// Rate limiting: at most `burst` events per `interval` jiffies go through;
// the others are counted and reported when a later interval begins.
#include <zorva/ratelimit.h>
#include <zorva/irqflags.h>
#include <zorva/jiffies.h>
#include <zorva/printk.h>

// The kernel log's entry that stores a message and leaves the console
// output to later, so that the report cannot recurse into a caller that is
// itself printing.

extern "C" int ___ratelimit(struct ratelimit_state *rs, const char *func)
{
	unsigned long flags;
	int ret;

	if (!rs->interval)
		return 1;

	// A contended limiter means a flood: suppress without counting rather
	// than spin, so that the limiter can be used from any context.
	local_irq_save(flags);
	if (!raw_spin_trylock(&rs->lock)) {
		local_irq_restore(flags);
		return 0;
	}

	if (!rs->begin)
		rs->begin = jiffies;

	if (time_after(jiffies, rs->begin + rs->interval)) {
		if (rs->missed && !(rs->flags & RATELIMIT_MSG_ON_RELEASE)) {
			printk_defer_console(KERN_WARNING "%s: %d callbacks suppressed\n", func, rs->missed);
			rs->missed = 0;
		}
		rs->begin = jiffies;
		rs->printed = 0;
	}
	if (rs->burst && rs->burst > rs->printed) {
		rs->printed++;
		ret = 1;
	} else {
		rs->missed++;
		ret = 0;
	}
	raw_spin_unlock(&rs->lock);
	local_irq_restore(flags);
	return ret;
}
