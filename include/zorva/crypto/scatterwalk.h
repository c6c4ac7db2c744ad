// Steps of a scatter walk: a position (entry and offset into the entry's
// pages) from which at most one page-bounded run is mapped at a time. All
// memory is directly addressable, so mapping is address arithmetic.
#pragma once

#include <zorva/crypto/algapi.h>
#include <zorva/mm.h>
#include <zorva/memory_model.h>
#include <zorva/mmzone.h>
#include <asm/cacheflush.h>

static inline void scatterwalk_start(struct scatter_walk *walk, struct scatterlist *sg)
{
	walk->sg = sg;
	walk->offset = sg->offset;
}

// The bytes at the position: what remains of the entry, cut at the end of
// the current page.
static inline unsigned int scatterwalk_pagelen(struct scatter_walk *walk)
{
	unsigned int len = walk->sg->offset + walk->sg->length - walk->offset;
	unsigned int len_this_page = (unsigned int)(PAGE_SIZE - (walk->offset & (PAGE_SIZE - 1)));
	return len < len_this_page ? len : len_this_page;
}

static inline unsigned int scatterwalk_clamp(struct scatter_walk *walk, unsigned int nbytes)
{
	unsigned int len = scatterwalk_pagelen(walk);
	return nbytes < len ? nbytes : len;
}

static inline void scatterwalk_advance(struct scatter_walk *walk, unsigned int nbytes) { walk->offset += nbytes; }

static inline unsigned int scatterwalk_aligned(struct scatter_walk *walk, unsigned int alignmask)
{
	return !(walk->offset & alignmask);
}

static inline struct page *scatterwalk_page(struct scatter_walk *walk)
{
	return sg_page(walk->sg) + (walk->offset >> PAGE_SHIFT);
}

static inline void *scatterwalk_map(struct scatter_walk *walk)
{
	return (u8 *)page_address(scatterwalk_page(walk)) + (walk->offset & (PAGE_SIZE - 1));
}

static inline void scatterwalk_unmap(void *vaddr) {}

// After a run: flushes the page just written (out) unless it is a slab
// page, and moves to the next entry when this one is used up.
static inline void scatterwalk_pagedone(struct scatter_walk *walk, int out, unsigned int more)
{
	if (out & 1) {
		struct page *page = sg_page(walk->sg) + ((walk->offset - 1) >> PAGE_SHIFT);
		if (!PageSlab(page))
			flush_dcache_page(page);
	}
	if (more && walk->offset >= walk->sg->offset + walk->sg->length)
		scatterwalk_start(walk, sg_next(walk->sg));
}

static inline void scatterwalk_done(struct scatter_walk *walk, int out, int more)
{
	if (!more || walk->offset >= walk->sg->offset + walk->sg->length || !(walk->offset & (PAGE_SIZE - 1)))
		scatterwalk_pagedone(walk, out, more);
}

static inline void scatterwalk_crypto_chain(struct scatterlist *head, struct scatterlist *sg, int num)
{
	if (sg)
		sg_chain(head, num, sg);
	else
		sg_mark_end(head);
}
