// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/tty.h>

extern "C" {

void line_disciplines_setup(void)
{
	TALVEK_PENDING();
}

}
