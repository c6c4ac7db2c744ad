// Panic and warnings (minimal: the report, taint and reboot handling come
// with the full panic code).
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/panic.h>
#include <zorva/bug.h>
#include <zorva/pending.h>
#include <asm/irqflags.h>
#include <asm/sysreg.h>

extern "C" {
int oops_in_progress;

__noreturn void panic(const char *fmt, ...)
{
	static char buf[1024];
	va_list args;

	arch_local_irq_disable();
	va_start(args, fmt);
	vsnprintf(buf, sizeof(buf), fmt, args);
	va_end(args);
	printk(KERN_EMERG "Kernel panic - not syncing: %s\n", buf);
	TALVEK_PENDING();
	for (;;)
		wfi();
}

// The warning report with back-trace and taint comes with the BUG/WARN code.
void __warn(const char *file, int line, void *caller)
{
	printk(KERN_WARNING "WARNING: at %s:%d (%p)\n", file, line, caller);
	TALVEK_PENDING();
}

__noreturn void __bug(const char *file, int line)
{
	panic("BUG at %s:%d", file, line);
}
}

extern "C" void add_taint(unsigned int flag, enum lockdep_ok lockdep_ok)
{
	TALVEK_PENDING();
}
