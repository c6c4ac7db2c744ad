// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/task.h>

extern "C" {

int kthreadd(void *unused)
{
	TALVEK_PENDING();
	return 0;
}

}
