// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/scatterlist.h>

extern "C" {

// Until the list walker exists every entry counts as the last one.
struct scatterlist *sg_next(struct scatterlist *sg)
{
	TALVEK_PENDING();
	return nullptr;
}

}
