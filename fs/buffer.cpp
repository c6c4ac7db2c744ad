// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/buffer_head.h>

extern "C" {

void buffer_head_setup(void)
{
	TALVEK_PENDING();
}

}
