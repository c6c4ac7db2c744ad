// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/skbuff.h>

extern "C" {

void *skb_put(struct skbuff *skb, unsigned int len)
{
	TALVEK_PENDING();
	return nullptr;
}

}
