// Scatter-gather lists: entries (page, offset, length) describing data spread
// over pages, plus the bus address and length a DMA mapping assigns.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/bug.h>

struct page;

#define SG_MAGIC 0x87654321UL
// Flag bits in the page link: the entry chains to another array, or ends the list.
#define SG_CHAIN 0x01UL
#define SG_END 0x02UL

struct scatterlist {
	unsigned long sg_magic;
	unsigned long page_link;
	unsigned int offset;
	unsigned int length;
	dma_addr_t dma_address;
	unsigned int dma_length;
};

__BEGIN_C
// The following entry, following a chain entry to its array; null after the
// end entry.
struct scatterlist *sg_next(struct scatterlist *sg);
__END_C

static inline bool sg_is_chain(const struct scatterlist *sg) { return sg->page_link & SG_CHAIN; }
static inline bool sg_is_last(const struct scatterlist *sg) { return sg->page_link & SG_END; }

static inline struct page *sg_page(const struct scatterlist *sg)
{
	BUG_ON(sg->sg_magic != SG_MAGIC);
	return (struct page *)(sg->page_link & ~(SG_CHAIN | SG_END));
}

// Points the entry at a page, keeping its end mark.
static inline void sg_assign_page(struct scatterlist *sg, struct page *page)
{
	BUG_ON(sg->sg_magic != SG_MAGIC);
	BUG_ON((unsigned long)page & (SG_CHAIN | SG_END));
	BUG_ON(sg_is_chain(sg));
	sg->page_link = (sg->page_link & SG_END) | (unsigned long)page;
}

static inline void sg_set_page(struct scatterlist *sg, struct page *page, unsigned int len,
                               unsigned int offset)
{
	sg_assign_page(sg, page);
	sg->offset = offset;
	sg->length = len;
}
