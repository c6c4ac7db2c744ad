// Placeholders for services this file's owner provides once it is built.
#include <zorva/completion.h>
#include <zorva/pending.h>

extern "C" {

void complete(struct completion *x)
{
	TALVEK_PENDING();
}

}
