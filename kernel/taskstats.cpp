// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/taskstats.h>

extern "C" {

void taskstats_early_setup(void)
{
	TALVEK_PENDING();
}

}
