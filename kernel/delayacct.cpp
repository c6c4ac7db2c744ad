// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/delayacct.h>

extern "C" {

void delayacct_setup(void)
{
	TALVEK_PENDING();
}

}
