// Scatter-gather lists: entries (page, offset, length) describing data spread
// over pages, plus the bus address and length a DMA mapping assigns. A list
// is one array of entries or several joined by chain entries; tables are
// built in page-sized chunks (or from the "sgpool-*" pools), and iterators
// walk them page by page or map one page at a time for the CPU.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/bug.h>
#include <zorva/mm.h>
#include <zorva/memory_model.h>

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

// Entries that fit one 64 KiB page: a chunk of a table.
#define SG_MAX_SINGLE_ALLOC (PAGE_SIZE / sizeof(struct scatterlist))
// The largest pool, and the chunk size of pool-backed tables.
#define SG_CHUNK_SIZE 128

struct sg_table {
	struct scatterlist *sgl;
	unsigned int nents;      // mapped entries
	unsigned int orig_nents; // allocated data entries
};

// Steps page by page through a list.
struct sg_page_iter {
	struct scatterlist *sg;
	unsigned int sg_pgoffset; // pages from the entry's first page
	unsigned int __nents;     // entries left
	int __pg_advance;         // 0 before the first step, 1 afterwards
};

// Maps one page at a time for the CPU.
#define SG_MITER_ATOMIC 0x1  // map with preemption and page faults off
#define SG_MITER_TO_SG 0x2   // data goes into the list
#define SG_MITER_FROM_SG 0x4 // data comes from the list

struct sg_mapping_iter {
	struct page *page;
	void *addr;       // while mapped
	size_t length;    // bytes available at addr
	size_t consumed;  // bytes used; may be lowered before the next step
	struct sg_page_iter piter;
	unsigned int __offset;    // in the current page
	unsigned int __remaining; // in the current page
	unsigned int __flags;
};

typedef struct scatterlist *(sg_alloc_fn)(unsigned int nents, gfp_t gfp);
typedef void(sg_free_fn)(struct scatterlist *sgl, unsigned int nents);

__BEGIN_C
// ---- Entries and lists ----
void sg_init_table(struct scatterlist *sgl, unsigned int nents);
void sg_init_one(struct scatterlist *sg, const void *buf, unsigned int buflen);
// The following entry, following a chain entry to its array; null after the
// end entry.
struct scatterlist *sg_next(struct scatterlist *sg);
int sg_nents(struct scatterlist *sg);
// The entries, from the first, whose lengths first reach len; 0 for len 0,
// -EINVAL for a null list or one that ends first.
int sg_nents_for_len(struct scatterlist *sg, u64 len);
struct scatterlist *sg_last(struct scatterlist *sgl, unsigned int nents);

// ---- Tables ----
int __sg_alloc_table(struct sg_table *table, unsigned int nents, unsigned int max_ents,
                     struct scatterlist *first_chunk, gfp_t gfp, sg_alloc_fn *alloc_fn);
int sg_alloc_table(struct sg_table *table, unsigned int nents, gfp_t gfp);
void __sg_free_table(struct sg_table *table, unsigned int max_ents, bool skip_first_chunk,
                     sg_free_fn *free_fn);
void sg_free_table(struct sg_table *table);
// One entry per run of physically consecutive pages.
int sg_alloc_table_from_pages(struct sg_table *sgt, struct page **pages, unsigned int n_pages,
                              unsigned int offset, unsigned long size, gfp_t gfp);
// Tables from the "sgpool-*" pools; first_chunk (the caller's array of
// SG_CHUNK_SIZE entries, already in table->sgl) is used when given.
int sg_alloc_table_chained(struct sg_table *table, int nents, struct scatterlist *first_chunk);
void sg_free_table_chained(struct sg_table *table, bool first_chunk);
// The name of the pool serving arrays of nents entries (at most
// SG_CHUNK_SIZE).
const char *sg_pool_name(unsigned int nents);
// Creates the pools (a device initcall): 0 or -ENOMEM.
int sg_pool_setup(void);

// ---- Iteration ----
void __sg_page_iter_start(struct sg_page_iter *piter, struct scatterlist *sglist, unsigned int nents,
                          unsigned long pgoffset);
bool __sg_page_iter_next(struct sg_page_iter *piter);
bool __sg_page_iter_dma_next(struct sg_page_iter *piter);
// The page the iterator is at.
struct page *sg_page_iter_page(struct sg_page_iter *piter);
void sg_miter_start(struct sg_mapping_iter *miter, struct scatterlist *sgl, unsigned int nents,
                    unsigned int flags);
bool sg_miter_skip(struct sg_mapping_iter *miter, off_t offset);
bool sg_miter_next(struct sg_mapping_iter *miter);
void sg_miter_stop(struct sg_mapping_iter *miter);

// ---- Copies: the bytes moved ----
size_t sg_copy_buffer(struct scatterlist *sgl, unsigned int nents, void *buf, size_t buflen,
                      off_t skip, bool to_buffer);
size_t sg_copy_from_buffer(struct scatterlist *sgl, unsigned int nents, const void *buf, size_t buflen);
size_t sg_copy_to_buffer(struct scatterlist *sgl, unsigned int nents, void *buf, size_t buflen);
size_t sg_pcopy_from_buffer(struct scatterlist *sgl, unsigned int nents, const void *buf,
                            size_t buflen, off_t skip);
size_t sg_pcopy_to_buffer(struct scatterlist *sgl, unsigned int nents, void *buf, size_t buflen,
                          off_t skip);
size_t sg_zero_buffer(struct scatterlist *sgl, unsigned int nents, size_t buflen, off_t skip);
__END_C

static inline bool sg_is_chain(const struct scatterlist *sg) { return sg->page_link & SG_CHAIN; }
static inline bool sg_is_last(const struct scatterlist *sg) { return sg->page_link & SG_END; }
static inline struct scatterlist *sg_chain_ptr(const struct scatterlist *sg)
{
	return (struct scatterlist *)(sg->page_link & ~(SG_CHAIN | SG_END));
}

static inline struct page *sg_page(const struct scatterlist *sg)
{
	BUG_ON(sg->sg_magic != SG_MAGIC);
	BUG_ON(sg_is_chain(sg));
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

// An entry over a buffer of the linear map.
static inline void sg_set_buf(struct scatterlist *sg, const void *buf, unsigned int buflen)
{
	sg_set_page(sg, virt_to_page(buf), buflen, (unsigned long)buf & (PAGE_SIZE - 1));
}

static inline void sg_mark_end(struct scatterlist *sg)
{
	BUG_ON(sg->sg_magic != SG_MAGIC);
	sg->page_link |= SG_END;
	sg->page_link &= ~SG_CHAIN;
}

static inline void sg_unmark_end(struct scatterlist *sg)
{
	BUG_ON(sg->sg_magic != SG_MAGIC);
	sg->page_link &= ~SG_END;
}

// Makes the last entry of prv (an array of prv_nents) a chain to sgl.
static inline void sg_chain(struct scatterlist *prv, unsigned int prv_nents, struct scatterlist *sgl)
{
	prv[prv_nents - 1].offset = 0;
	prv[prv_nents - 1].length = 0;
	prv[prv_nents - 1].page_link = ((unsigned long)sgl | SG_CHAIN) & ~SG_END;
}


static inline dma_addr_t sg_page_iter_dma_address(struct sg_page_iter *piter)
{
	return piter->sg->dma_address + ((dma_addr_t)piter->sg_pgoffset << PAGE_SHIFT);
}

#define for_each_sg(sglist, sg, nr, __i) \
	for (__i = 0, sg = (sglist); __i < (nr); __i++, sg = sg_next(sg))
