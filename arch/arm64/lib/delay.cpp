// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" {

void mdelay(unsigned long msecs)
{
	TALVEK_PENDING();
}

void __const_udelay(unsigned long xloops)
{
	TALVEK_PENDING();
}

}
