// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/vt_kern.h>

extern "C" {

void do_unblank_screen(int leaving_gfx)
{
	TALVEK_PENDING();
}

}

// Makes the dummy console driver the console switch.
extern "C" void vt_use_dummy_console(void)
{
	TALVEK_PENDING();
}
