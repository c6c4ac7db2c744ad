// Baud rates in the termios record (placeholder until the tty core exists).
#include <zorva/termios.h>
#include <zorva/pending.h>

extern "C" void tty_termios_encode_baud_rate(struct ktermios *termios, u32 ibaud, u32 obaud)
{
	TALVEK_PENDING();
}
