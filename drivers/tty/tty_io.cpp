// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/tty.h>

extern "C" {

void tty_console_active_notify(void)
{
	TALVEK_PENDING();
}

}
