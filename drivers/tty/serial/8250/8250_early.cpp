// 8250 early consoles (placeholders until the 8250 driver exists: without a
// write operation the early-console framework refuses the console).
#include <zorva/earlycon.h>
#include <zorva/pending.h>

extern "C" {

int serial8250_early_console_setup(struct earlycon_port *device, const char *options)
{
	TALVEK_PENDING();
	return 0;
}

int serial8250_palmchip_early_console_setup(struct earlycon_port *device, const char *options)
{
	TALVEK_PENDING();
	return 0;
}

}
