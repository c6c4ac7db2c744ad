// Terminals: what the consoles and the start function call of the tty layer.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// Registers the built-in line disciplines.
void line_disciplines_setup(void);
// The set of enabled consoles changed (the "active" file).
void tty_console_active_notify(void);
__END_C
