// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/proc_fs.h>

extern "C" {

void proc_root_setup(void)
{
	TALVEK_PENDING();
}

}
