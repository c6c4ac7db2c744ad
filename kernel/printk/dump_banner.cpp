// The banner of every stack dump and register dump: which CPU, task and
// kernel the report comes from, and the platform it runs on.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/sched.h>
#include <zorva/cpumask.h>
#include <zorva/kexec.h>
#include <zorva/taint.h>
#include <zorva/version.h>
#include <zorva/workqueue.h>

namespace {
// Set once at boot from the firmware tables.
char platform_text[128];

// The first word of the kernel version string.
int version_word_len(const char *s)
{
	int n = 0;

	while (s[n] && s[n] != ' ')
		n++;
	return n;
}
} // namespace

extern "C" void stack_dump_set_platform_text(const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	vsnprintf(platform_text, sizeof(platform_text), fmt, args);
	va_end(args);
}

extern "C" void stack_dump_print_banner(const char *log_lvl)
{
	printk("%sCPU: %d PID: %d Comm: %.20s %s%s %s %.*s\n", log_lvl, (int)smp_processor_id(),
	       current->pid, current->comm, kexec_crash_loaded() ? "Kdump: loaded " : "",
	       taint_flags_format(), zorva_release, version_word_len(zorva_version), zorva_version);
	if (platform_text[0])
		printk("%sHardware name: %s\n", log_lvl, platform_text);
	wq_worker_info_print(log_lvl, current);
}

extern "C" void regs_print_task_info(const char *log_lvl)
{
	stack_dump_print_banner(log_lvl);
	printk("%stask: %p task.stack: %p\n", log_lvl, (void *)current, current->stack);
}
