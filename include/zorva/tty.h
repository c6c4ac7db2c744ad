// Terminals: what the consoles and the start function call of the tty layer.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// Registers the built-in line disciplines.
void line_disciplines_setup(void);
// The set of enabled consoles changed (the "active" file).
void tty_console_active_notify(void);
__END_C

struct tty_struct;
struct signal_group;
struct task_struct;

__BEGIN_C
// Copies the caller's tty-audit setting into a new signal group.
void tty_audit_fork(struct signal_group *sig);
// Flushes the exiting group's tty-audit buffer.
void tty_audit_exit(void);
struct tty_struct *tty_kref_get(struct tty_struct *tty);
void tty_kref_put(struct tty_struct *tty);
// Gives up the controlling terminal of a session leader.
void tty_disassociate_ctty(int on_exit);
// Clears a task's controlling tty (new session).
void tty_proc_clear(struct task_struct *task);
__END_C
