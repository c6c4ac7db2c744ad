// Socket buffers on the host: skb_put over a caller-built linear buffer.
#include <cstdlib>
#include <zorva/skbuff.h>

extern "C" void *skb_put(struct skbuff *skb, unsigned int len)
{
	void *tail = skb->head + skb->tail;
	skb->tail += len;
	skb->len += len;
	if (skb->tail > skb->end)
		abort();  // the kernel reports an overrun as a fatal error
	return tail;
}
