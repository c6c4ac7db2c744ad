// Placeholders for services this file's owner provides once it is built.
#include <zorva/bitmap.h>
#include <zorva/pending.h>

extern "C" {

unsigned int __bitmap_weight(const unsigned long *bitmap, unsigned int nbits)
{
	TALVEK_PENDING();
	return 0;
}

}
