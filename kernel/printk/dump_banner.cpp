// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" {

// The task and hardware line every stack dump starts with.
void stack_dump_print_banner(const char *log_lvl)
{
	TALVEK_PENDING();
}

// The task header line of a register dump.
void regs_print_task_info(const char *log_lvl)
{
	TALVEK_PENDING();
}

}
