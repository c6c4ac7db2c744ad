// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/swiotlb.h>

extern "C" {

enum swiotlb_force swiotlb_force = SWIOTLB_NORMAL;

void swiotlb_init(int verbose)
{
	TALVEK_PENDING();
}

}
