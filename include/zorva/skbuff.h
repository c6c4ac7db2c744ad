// Socket buffers: a record describing a packet whose bytes live in a
// separate data area. Only the fields the code built so far uses are here;
// the socket-buffer code extends the record.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct skbuff {
	unsigned int len;       // linear data plus data_len
	unsigned int data_len;  // bytes held in page fragments and the fragment chain
	unsigned int tail;      // offset from head of the end of the linear data
	unsigned int end;       // offset from head of the end of the data area
	unsigned char *head;
	unsigned char *data;
};

__BEGIN_C
// Extends the linear data by len bytes; returns the old tail address. The
// caller has checked the tail room.
void *skb_put(struct skbuff *skb, unsigned int len);
__END_C

// Room after the linear data; a buffer with paged data has none.
static inline int skb_tailroom(const struct skbuff *skb)
{
	return skb->data_len ? 0 : (int)(skb->end - skb->tail);
}
