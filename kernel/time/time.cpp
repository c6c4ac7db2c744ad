// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/jiffies.h>

extern "C" {

unsigned long __msecs_to_jiffies(const unsigned int m)
{
	TALVEK_PENDING();
	return 0;
}

}
