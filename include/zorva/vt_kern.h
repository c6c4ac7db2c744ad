// The virtual terminals' screen blanking, as other subsystems use it.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// Blanks the foreground console (entering_gfx: for a switch to graphics).
void do_blank_screen(int entering_gfx);
// Unblanks it (leaving_gfx: coming back from graphics).
void do_unblank_screen(int leaving_gfx);
// Makes the dummy console the boot console of the virtual terminals (no
// display hardware).
void vt_use_dummy_console(void);
__END_C
