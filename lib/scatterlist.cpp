// Scatter-gather lists: walking entries across chain entries, tables built
// in chunks (whole pages, or smaller kmalloc chunks), the page and mapping
// iterators, and copies between lists and linear buffers.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/string.h>
#include <zorva/slab.h>
#include <zorva/gfp.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <zorva/sched.h>
#include <zorva/kmemleak.h>
#include <zorva/scatterlist.h>

static_assert(SG_MAX_SINGLE_ALLOC == 1638, "a table chunk is one 64 KiB page of entries");

namespace {

// Runs of physically consecutive pages are cut so that an entry's length
// fits its 32 bits.
constexpr unsigned int kMaxRunPages = 0xffffffffU >> PAGE_SHIFT;

struct scatterlist *sg_kmalloc(unsigned int nents, gfp_t gfp)
{
	if (nents == SG_MAX_SINGLE_ALLOC) {
		void *ptr = (void *)__get_free_page(gfp);
		kmemleak_alloc(ptr, PAGE_SIZE, 1, gfp);
		return (struct scatterlist *)ptr;
	}
	return (struct scatterlist *)kmalloc(nents * sizeof(struct scatterlist), gfp);
}

void sg_kfree(struct scatterlist *sg, unsigned int nents)
{
	if (nents == SG_MAX_SINGLE_ALLOC) {
		kmemleak_free(sg);
		free_page((unsigned long)sg);
	} else {
		kfree(sg);
	}
}

// Pages covered by an entry (from its first page).
inline unsigned int page_count(unsigned int offset, unsigned int length)
{
	return (unsigned int)(((unsigned long)offset + length + PAGE_SIZE - 1) >> PAGE_SHIFT);
}

bool page_iter_step(struct sg_page_iter *piter, bool dma)
{
	if (!piter->__nents || !piter->sg)
		return false;
	piter->sg_pgoffset += piter->__pg_advance;
	piter->__pg_advance = 1;
	for (;;) {
		struct scatterlist *sg = piter->sg;
		unsigned int pages = page_count(sg->offset, dma ? sg->dma_length : sg->length);
		if (piter->sg_pgoffset < pages)
			return true;
		piter->sg_pgoffset -= pages;
		piter->sg = sg_next(sg);
		if (!--piter->__nents || !piter->sg)
			return false;
	}
}

// Moves to the next page with bytes left (without mapping it).
bool miter_next_page(struct sg_mapping_iter *miter)
{
	if (miter->__remaining)
		return true;
	if (!__sg_page_iter_next(&miter->piter))
		return false;
	struct scatterlist *sg = miter->piter.sg;
	unsigned int offset = miter->piter.sg_pgoffset ? 0 : sg->offset;
	// An entry offset of a page or more starts in a later page.
	miter->piter.sg_pgoffset += offset >> PAGE_SHIFT;
	offset &= PAGE_SIZE - 1;
	miter->__offset = offset;
	unsigned long left = (unsigned long)sg->offset + sg->length -
	                     ((unsigned long)miter->piter.sg_pgoffset << PAGE_SHIFT) - offset;
	miter->__remaining = (unsigned int)min(left, PAGE_SIZE - offset);
	return true;
}

} // namespace

extern "C" {

// ---- Entries and lists ----

void sg_init_table(struct scatterlist *sgl, unsigned int nents)
{
	memset(sgl, 0, sizeof(*sgl) * nents);
	for (unsigned int i = 0; i < nents; i++)
		sgl[i].sg_magic = SG_MAGIC;
	sg_mark_end(&sgl[nents - 1]);
}

void sg_init_one(struct scatterlist *sg, const void *buf, unsigned int buflen)
{
	// Only the linear map has page records behind its addresses.
#ifndef TALVEK_HOST
	BUG_ON((unsigned long)buf < PAGE_OFFSET);
#endif
	sg_init_table(sg, 1);
	sg_set_buf(sg, buf, buflen);
}

struct scatterlist *sg_next(struct scatterlist *sg)
{
	BUG_ON(sg->sg_magic != SG_MAGIC);
	if (sg_is_last(sg))
		return nullptr;
	sg++;
	if (unlikely(sg_is_chain(sg)))
		sg = sg_chain_ptr(sg);
	return sg;
}

int sg_nents(struct scatterlist *sg)
{
	int nents;
	for (nents = 0; sg; sg = sg_next(sg))
		nents++;
	return nents;
}

int sg_nents_for_len(struct scatterlist *sg, u64 len)
{
	if (!len)
		return 0;
	if (!sg)
		return -EINVAL;
	u64 total = 0;
	for (int nents = 0; sg; sg = sg_next(sg)) {
		nents++;
		total += sg->length;
		if (total >= len)
			return nents;
	}
	return -EINVAL;
}

struct scatterlist *sg_last(struct scatterlist *sgl, unsigned int nents)
{
	BUG_ON(sgl->sg_magic != SG_MAGIC);
	struct scatterlist *ret = nullptr, *sg = sgl;
	for (unsigned int i = 0; i < nents; i++, sg = sg_next(sg))
		ret = sg;
	BUG_ON(!ret || !sg_is_last(ret));
	return ret;
}

// ---- Tables ----

int __sg_alloc_table(struct sg_table *table, unsigned int nents, unsigned int max_ents,
                     struct scatterlist *first_chunk, gfp_t gfp, sg_alloc_fn *alloc_fn)
{
	memset(table, 0, sizeof(*table));
	if (nents == 0)
		return -EINVAL;

	struct scatterlist *prv = nullptr;
	unsigned int left = nents;
	do {
		unsigned int alloc_size = left, sg_size;
		// A full chunk keeps its last entry for the chain.
		if (alloc_size > max_ents) {
			alloc_size = max_ents;
			sg_size = alloc_size - 1;
		} else {
			sg_size = alloc_size;
		}
		left -= sg_size;

		struct scatterlist *sg;
		if (first_chunk) {
			sg = first_chunk;
			first_chunk = nullptr;
		} else {
			sg = alloc_fn(alloc_size, gfp);
		}
		if (unlikely(!sg)) {
			// The previous chunk's chain slot now counts as an entry, so
			// that freeing sees that chunk as a whole.
			if (prv)
				table->nents = ++table->orig_nents;
			return -ENOMEM;
		}
		sg_init_table(sg, alloc_size);
		table->nents = table->orig_nents += sg_size;
		if (prv)
			sg_chain(prv, max_ents, sg);
		else
			table->sgl = sg;
		if (!left)
			sg_mark_end(&sg[sg_size - 1]);
		prv = sg;
	} while (left);
	return 0;
}

int sg_alloc_table(struct sg_table *table, unsigned int nents, gfp_t gfp)
{
	int ret = __sg_alloc_table(table, nents, SG_MAX_SINGLE_ALLOC, nullptr, gfp, sg_kmalloc);
	if (unlikely(ret))
		__sg_free_table(table, SG_MAX_SINGLE_ALLOC, false, sg_kfree);
	return ret;
}

void __sg_free_table(struct sg_table *table, unsigned int max_ents, bool skip_first_chunk,
                     sg_free_fn *free_fn)
{
	if (unlikely(!table->sgl))
		return;
	struct scatterlist *sgl = table->sgl;
	while (table->orig_nents) {
		unsigned int alloc_size = table->orig_nents, sg_size;
		struct scatterlist *next;
		if (alloc_size > max_ents) {
			next = sg_chain_ptr(&sgl[max_ents - 1]);
			alloc_size = max_ents;
			sg_size = alloc_size - 1;
		} else {
			sg_size = alloc_size;
			next = nullptr;
		}
		table->orig_nents -= sg_size;
		if (skip_first_chunk)
			skip_first_chunk = false;
		else
			free_fn(sgl, alloc_size);
		sgl = next;
	}
	table->sgl = nullptr;
}

void sg_free_table(struct sg_table *table) { __sg_free_table(table, SG_MAX_SINGLE_ALLOC, false, sg_kfree); }

int sg_alloc_table_from_pages(struct sg_table *sgt, struct page **pages, unsigned int n_pages,
                              unsigned int offset, unsigned long size, gfp_t gfp)
{
	if (!n_pages)
		return -EINVAL;

	// The end of the run that starts at page i.
	auto run_end = [&](unsigned int i) {
		unsigned int j = i + 1;
		while (j < n_pages && j - i < kMaxRunPages && page_to_pfn(pages[j]) == page_to_pfn(pages[j - 1]) + 1)
			j++;
		return j;
	};
	unsigned int chunks = 0;
	for (unsigned int i = 0; i < n_pages; i = run_end(i))
		chunks++;

	int ret = sg_alloc_table(sgt, chunks, gfp);
	if (unlikely(ret))
		return ret;

	unsigned int cur_page = 0;
	unsigned int i;
	struct scatterlist *s;
	for_each_sg(sgt->sgl, s, sgt->orig_nents, i) {
		unsigned int j = run_end(cur_page);
		unsigned long chunk_size = ((unsigned long)(j - cur_page) << PAGE_SHIFT) - offset;
		sg_set_page(s, pages[cur_page], (unsigned int)min(size, chunk_size), offset);
		size -= min(size, chunk_size);
		offset = 0;
		cur_page = j;
	}
	return 0;
}

// ---- Iteration ----

void __sg_page_iter_start(struct sg_page_iter *piter, struct scatterlist *sglist, unsigned int nents,
                          unsigned long pgoffset)
{
	piter->__pg_advance = 0;
	piter->__nents = nents;
	piter->sg = sglist;
	piter->sg_pgoffset = (unsigned int)pgoffset;
}

bool __sg_page_iter_next(struct sg_page_iter *piter) { return page_iter_step(piter, false); }

bool __sg_page_iter_dma_next(struct sg_page_iter *piter) { return page_iter_step(piter, true); }

struct page *sg_page_iter_page(struct sg_page_iter *piter)
{
	return pfn_to_page(page_to_pfn(sg_page(piter->sg)) + piter->sg_pgoffset);
}

void sg_miter_start(struct sg_mapping_iter *miter, struct scatterlist *sgl, unsigned int nents,
                    unsigned int flags)
{
	memset(miter, 0, sizeof(*miter));
	__sg_page_iter_start(&miter->piter, sgl, nents, 0);
	WARN_ON(!(flags & (SG_MITER_TO_SG | SG_MITER_FROM_SG)));
	miter->__flags = flags;
}

bool sg_miter_skip(struct sg_mapping_iter *miter, off_t offset)
{
	sg_miter_stop(miter);
	while (offset) {
		if (!miter_next_page(miter))
			return false;
		unsigned int consumed = (unsigned int)min((unsigned long)offset, (unsigned long)miter->__remaining);
		miter->__offset += consumed;
		miter->__remaining -= consumed;
		offset -= consumed;
	}
	return true;
}

bool sg_miter_next(struct sg_mapping_iter *miter)
{
	sg_miter_stop(miter);
	if (!miter_next_page(miter))
		return false;
	miter->page = sg_page_iter_page(&miter->piter);
	miter->consumed = miter->length = miter->__remaining;
	// No high memory here: every page has a linear address; an atomic
	// mapping only keeps the task on this CPU and page faults off.
	if (miter->__flags & SG_MITER_ATOMIC)
		preempt_disable();
	miter->addr = (char *)page_address(miter->page) + miter->__offset;
	return true;
}

void sg_miter_stop(struct sg_mapping_iter *miter)
{
	WARN_ON(miter->consumed > miter->length);
	if (miter->addr) {
		miter->__offset += (unsigned int)miter->consumed;
		miter->__remaining -= (unsigned int)miter->consumed;
		if (miter->__flags & SG_MITER_ATOMIC) {
			WARN_ON_ONCE(preempt_count() == 0);
			preempt_enable();
		}
		miter->page = nullptr;
		miter->addr = nullptr;
		miter->length = 0;
		miter->consumed = 0;
	}
}

// ---- Copies ----

size_t sg_copy_buffer(struct scatterlist *sgl, unsigned int nents, void *buf, size_t buflen,
                      off_t skip, bool to_buffer)
{
	struct sg_mapping_iter miter;
	unsigned int flags = SG_MITER_ATOMIC | (to_buffer ? SG_MITER_FROM_SG : SG_MITER_TO_SG);
	size_t offset = 0;

	sg_miter_start(&miter, sgl, nents, flags);
	if (!sg_miter_skip(&miter, skip))
		return 0;
	while (offset < buflen && sg_miter_next(&miter)) {
		size_t len = min(miter.length, buflen - offset);
		if (to_buffer)
			memcpy((char *)buf + offset, miter.addr, len);
		else
			memcpy(miter.addr, (char *)buf + offset, len);
		offset += len;
	}
	sg_miter_stop(&miter);
	return offset;
}

size_t sg_copy_from_buffer(struct scatterlist *sgl, unsigned int nents, const void *buf, size_t buflen)
{
	return sg_copy_buffer(sgl, nents, (void *)buf, buflen, 0, false);
}

size_t sg_copy_to_buffer(struct scatterlist *sgl, unsigned int nents, void *buf, size_t buflen)
{
	return sg_copy_buffer(sgl, nents, buf, buflen, 0, true);
}

size_t sg_pcopy_from_buffer(struct scatterlist *sgl, unsigned int nents, const void *buf,
                            size_t buflen, off_t skip)
{
	return sg_copy_buffer(sgl, nents, (void *)buf, buflen, skip, false);
}

size_t sg_pcopy_to_buffer(struct scatterlist *sgl, unsigned int nents, void *buf, size_t buflen,
                          off_t skip)
{
	return sg_copy_buffer(sgl, nents, buf, buflen, skip, true);
}

size_t sg_zero_buffer(struct scatterlist *sgl, unsigned int nents, size_t buflen, off_t skip)
{
	struct sg_mapping_iter miter;
	size_t offset = 0;

	sg_miter_start(&miter, sgl, nents, SG_MITER_ATOMIC | SG_MITER_TO_SG);
	if (!sg_miter_skip(&miter, skip))
		return 0;
	while (offset < buflen && sg_miter_next(&miter)) {
		size_t len = min(miter.length, buflen - offset);
		memset(miter.addr, 0, len);
		offset += len;
	}
	sg_miter_stop(&miter);
	return offset;
}

}
