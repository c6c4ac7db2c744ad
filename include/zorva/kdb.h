// The kernel debugger's hooks into the log: while the debugger runs, printk
// output goes to it instead of the log.
#pragma once

#include <stdarg.h>
#include <zorva/compiler.h>

// The debugger output's source tag for printk messages.
#define KDB_MSGSRC_PRINTK 1

__BEGIN_C
// Whether the debugger is capturing printk output now.
bool kdb_printk_capture_active(void);
int kdb_vprintf(int source, const char *fmt, va_list args);
__END_C

__BEGIN_C
void kernel_debugger_early_setup(void);
__END_C
