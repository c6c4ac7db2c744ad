// Scatter-gather list walking on the host: entries in arrays joined by chain
// entries, ended by the end mark.
#include <zorva/scatterlist.h>

extern "C" struct scatterlist *sg_next(struct scatterlist *sg)
{
	if (sg_is_last(sg))
		return nullptr;
	sg++;
	if (sg_is_chain(sg))
		sg = (struct scatterlist *)(sg->page_link & ~(SG_CHAIN | SG_END));
	return sg;
}
