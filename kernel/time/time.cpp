// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/jiffies.h>

extern "C" {

// Rounded up: a positive time never becomes 0 ticks. A negative (as
// signed) time is taken as the longest wait.
unsigned long __msecs_to_jiffies(const unsigned int m)
{
	if ((int)m < 0)
		return LONG_MAX >> 1;
	return (m + (1000 / HZ) - 1) / (1000 / HZ);
}

}
