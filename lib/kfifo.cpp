// Byte and record FIFOs.
//
// Ordering between the one producer and the one consumer: each side reads
// the other side's counter with acquire ordering and publishes its own with
// a release store. The producer's release makes the copied data visible
// before `in` moves past it; the consumer's keeps its reads of the data
// before the update of `out` that lets the producer overwrite them.
#include <zorva/kfifo.h>
#include <zorva/log2.h>
#include <zorva/bug.h>
#include <zorva/config.h>
#include <zorva/errno.h>
#include <zorva/kernel.h>
#include <zorva/mm.h>
#include <zorva/scatterlist.h>
#include <zorva/slab.h>
#include <zorva/string.h>

namespace {

constexpr size_t page_size = 1UL << CONFIG_PAGE_SHIFT;

u32 load_counter(const u32 *counter) { return __atomic_load_n(counter, __ATOMIC_ACQUIRE); }

unsigned int fifo_used(const struct kfifo *fifo)
{
	return load_counter(&fifo->in) - load_counter(&fifo->out);
}

unsigned int fifo_unused(const struct kfifo *fifo) { return (fifo->mask + 1) - fifo_used(fifo); }

void publish(u32 *counter, unsigned int n) { __atomic_store_n(counter, *counter + n, __ATOMIC_RELEASE); }

// A run of `len` elements at counter position `off`, in bytes: where it
// starts in the buffer and how much of it lies before the end of the buffer.
struct byte_span {
	size_t start;
	size_t len;
	size_t first;
};

byte_span fifo_span(const struct kfifo *fifo, unsigned int len, unsigned int off)
{
	size_t esize = fifo->esize;
	size_t size = (size_t)(fifo->mask + 1) * esize;
	size_t start = (size_t)(off & fifo->mask) * esize;
	size_t bytes = (size_t)len * esize;
	return {start, bytes, min(bytes, size - start)};
}

void copy_in(struct kfifo *fifo, const void *src, unsigned int len, unsigned int off)
{
	byte_span s = fifo_span(fifo, len, off);
	memcpy((char *)fifo->data + s.start, src, s.first);
	memcpy(fifo->data, (const char *)src + s.first, s.len - s.first);
}

void copy_out(const struct kfifo *fifo, void *dst, unsigned int len, unsigned int off)
{
	byte_span s = fifo_span(fifo, len, off);
	memcpy(dst, (const char *)fifo->data + s.start, s.first);
	memcpy((char *)dst + s.first, fifo->data, s.len - s.first);
}

// The user copies return the number of elements not copied; `copied`
// receives the bytes that were.
unsigned long copy_in_user(struct kfifo *fifo, const void __user *from, unsigned int len,
                           unsigned int off, unsigned int *copied)
{
	byte_span s = fifo_span(fifo, len, off);
	unsigned long left = copy_from_user((char *)fifo->data + s.start, from, s.first);
	if (left)
		left = DIV_ROUND_UP(left + s.len - s.first, fifo->esize);
	else
		left = DIV_ROUND_UP(copy_from_user(fifo->data, (const char __user *)from + s.first,
		                                   s.len - s.first),
		                    fifo->esize);
	*copied = s.len - left * fifo->esize;
	return left;
}

unsigned long copy_out_user(struct kfifo *fifo, void __user *to, unsigned int len,
                            unsigned int off, unsigned int *copied)
{
	byte_span s = fifo_span(fifo, len, off);
	unsigned long left = copy_to_user(to, (const char *)fifo->data + s.start, s.first);
	if (left)
		left = DIV_ROUND_UP(left + s.len - s.first, fifo->esize);
	else
		left = DIV_ROUND_UP(copy_to_user((char __user *)to + s.first, fifo->data,
		                                 s.len - s.first),
		                    fifo->esize);
	*copied = s.len - left * fifo->esize;
	return left;
}

// Scatter-gather description: fills entries one at a time until the budget
// is used up or the list ends.
struct sg_filler {
	struct scatterlist *next;
	unsigned int budget;
	unsigned int filled;
};

bool sg_filler_add(sg_filler *f, const char *start, size_t len)
{
	if (!f->next)
		return false;
	struct scatterlist *sg = f->next;
	sg_set_page(sg, virt_to_page(start), len, (unsigned long)start % page_size);
	f->filled++;
	f->next = (f->filled == f->budget || sg_is_last(sg)) ? nullptr : sg_next(sg);
	return f->next != nullptr;
}

phys_addr_t phys_of(const char *p)
{
	return page_to_phys(virt_to_page(p)) + (unsigned long)p % page_size;
}

// Walks the range page by page; pages that follow each other in physical
// memory share one entry.
void sg_describe(sg_filler *f, const char *buf, size_t len)
{
	if (!len || !f->next)
		return;
	const char *start = buf;
	size_t run = 0;
	phys_addr_t run_phys = phys_of(buf);
	for (const char *p = buf; len;) {
		size_t chunk = min(len, page_size - (unsigned long)p % page_size);
		if (run && phys_of(p) != run_phys + run) {
			if (!sg_filler_add(f, start, run))
				return;
			start = p;
			run = 0;
			run_phys = phys_of(p);
		}
		run += chunk;
		p += chunk;
		len -= chunk;
	}
	sg_filler_add(f, start, run);
}

unsigned int setup_sgl(struct kfifo *fifo, struct scatterlist *sgl, int nents, unsigned int len,
                       unsigned int off)
{
	byte_span s = fifo_span(fifo, len, off);
	sg_filler f = {nents > 0 ? sgl : nullptr, (unsigned int)max(nents, 0), 0};
	sg_describe(&f, (const char *)fifo->data + s.start, s.first);
	sg_describe(&f, (const char *)fifo->data, s.len - s.first);
	return f.filled;
}

// Record headers: the length's low byte, then for 2-byte headers its high
// byte, each in the first byte of consecutive element positions.
unsigned int record_max(size_t recsize) { return (1U << (recsize * 8)) - 1; }

u8 *header_byte(const struct kfifo *fifo, unsigned int pos)
{
	return (u8 *)fifo->data + (size_t)(pos & fifo->mask) * fifo->esize;
}

unsigned int peek_header(const struct kfifo *fifo, size_t recsize)
{
	unsigned int len = *header_byte(fifo, fifo->out);
	if (recsize > 1)
		len |= (unsigned int)*header_byte(fifo, fifo->out + 1) << 8;
	return len;
}

void poke_header(struct kfifo *fifo, unsigned int len, size_t recsize)
{
	*header_byte(fifo, fifo->in) = (u8)len;
	if (recsize > 1)
		*header_byte(fifo, fifo->in + 1) = (u8)(len >> 8);
}

bool fifo_empty(const struct kfifo *fifo) { return fifo_used(fifo) == 0; }

} // namespace

extern "C" int __kfifo_alloc(struct kfifo *fifo, unsigned int size, size_t esize, gfp_t gfp)
{
	fifo->in = 0;
	fifo->out = 0;
	fifo->esize = esize;
	fifo->data = nullptr;
	fifo->mask = 0;

	// Above 2^31 the capacity no longer fits the 32-bit counters (it would
	// round up to 2^32, which they cannot tell from 0).
	if (size < 2 || size > (1U << 31))
		return -EINVAL;
	size_t capacity = roundup_pow_of_two(size);
	if (esize && capacity > SIZE_MAX / esize)
		return -ENOMEM;
	fifo->data = kmalloc(capacity * esize, gfp);
	if (!fifo->data)
		return -ENOMEM;
	fifo->mask = capacity - 1;
	return 0;
}

extern "C" void __kfifo_free(struct kfifo *fifo)
{
	kfree(fifo->data);
	fifo->in = 0;
	fifo->out = 0;
	fifo->esize = 0;
	fifo->data = nullptr;
	fifo->mask = 0;
}

// The capacity is the element count rounded down to a power of two, so that
// it never exceeds the caller's buffer.
extern "C" int __kfifo_init(struct kfifo *fifo, void *buffer, unsigned int size, size_t esize)
{
	size /= esize;
	fifo->in = 0;
	fifo->out = 0;
	fifo->esize = esize;
	fifo->data = buffer;
	if (size < 2) {
		fifo->mask = 0;
		return -EINVAL;
	}
	fifo->mask = (unsigned int)rounddown_pow_of_two(size) - 1;
	return 0;
}

extern "C" unsigned int __kfifo_in(struct kfifo *fifo, const void *buf, unsigned int len)
{
	len = min(len, fifo_unused(fifo));
	copy_in(fifo, buf, len, fifo->in);
	publish(&fifo->in, len);
	return len;
}

extern "C" unsigned int __kfifo_out_peek(struct kfifo *fifo, void *buf, unsigned int len)
{
	len = min(len, fifo_used(fifo));
	copy_out(fifo, buf, len, fifo->out);
	return len;
}

extern "C" unsigned int __kfifo_out(struct kfifo *fifo, void *buf, unsigned int len)
{
	len = __kfifo_out_peek(fifo, buf, len);
	publish(&fifo->out, len);
	return len;
}

extern "C" int __kfifo_from_user(struct kfifo *fifo, const void __user *from, unsigned long len,
                                 unsigned int *copied)
{
	if (fifo->esize != 1)
		len /= fifo->esize;
	unsigned int n = min(len, (unsigned long)fifo_unused(fifo));
	unsigned long left = copy_in_user(fifo, from, n, fifo->in, copied);
	// Only the elements copied whole are committed.
	publish(&fifo->in, n - left);
	return left ? -EFAULT : 0;
}

extern "C" int __kfifo_to_user(struct kfifo *fifo, void __user *to, unsigned long len,
                               unsigned int *copied)
{
	if (fifo->esize != 1)
		len /= fifo->esize;
	unsigned int n = min(len, (unsigned long)fifo_used(fifo));
	unsigned long left = copy_out_user(fifo, to, n, fifo->out, copied);
	publish(&fifo->out, n - left);
	return left ? -EFAULT : 0;
}

extern "C" unsigned int __kfifo_dma_in_prepare(struct kfifo *fifo, struct scatterlist *sgl,
                                               int nents, unsigned int len)
{
	len = min(len, fifo_unused(fifo));
	return setup_sgl(fifo, sgl, nents, len, fifo->in);
}

extern "C" unsigned int __kfifo_dma_out_prepare(struct kfifo *fifo, struct scatterlist *sgl,
                                                int nents, unsigned int len)
{
	len = min(len, fifo_used(fifo));
	return setup_sgl(fifo, sgl, nents, len, fifo->out);
}

extern "C" unsigned int __kfifo_max_r(unsigned int len, size_t recsize)
{
	return min(len, record_max(recsize));
}

extern "C" unsigned int __kfifo_len_r(struct kfifo *fifo, size_t recsize)
{
	return peek_header(fifo, recsize);
}

// A record longer than the header can express is clipped to the largest
// length, as the DMA and user-copy forms do: an unclipped length would be
// recorded modulo the header's range and misframe every later record.
extern "C" unsigned int __kfifo_in_r(struct kfifo *fifo, const void *buf, unsigned int len,
                                     size_t recsize)
{
	len = __kfifo_max_r(len, recsize);
	if (len + recsize > fifo_unused(fifo))
		return 0;
	poke_header(fifo, len, recsize);
	copy_in(fifo, buf, len, fifo->in + recsize);
	publish(&fifo->in, len + recsize);
	return len;
}

namespace {

unsigned int out_copy_r(struct kfifo *fifo, void *buf, unsigned int len, size_t recsize,
                        unsigned int *record_len)
{
	*record_len = peek_header(fifo, recsize);
	len = min(len, *record_len);
	copy_out(fifo, buf, len, fifo->out + recsize);
	return len;
}

} // namespace

extern "C" unsigned int __kfifo_out_peek_r(struct kfifo *fifo, void *buf, unsigned int len,
                                           size_t recsize)
{
	unsigned int record_len;
	if (fifo_empty(fifo))
		return 0;
	return out_copy_r(fifo, buf, len, recsize, &record_len);
}

// Takes the first record whole, even when the destination holds only part
// of it.
extern "C" unsigned int __kfifo_out_r(struct kfifo *fifo, void *buf, unsigned int len,
                                      size_t recsize)
{
	unsigned int record_len;
	if (fifo_empty(fifo))
		return 0;
	len = out_copy_r(fifo, buf, len, recsize, &record_len);
	publish(&fifo->out, record_len + recsize);
	return len;
}

extern "C" void __kfifo_skip_r(struct kfifo *fifo, size_t recsize)
{
	unsigned int record_len = peek_header(fifo, recsize);
	publish(&fifo->out, record_len + recsize);
}

extern "C" int __kfifo_from_user_r(struct kfifo *fifo, const void __user *from,
                                   unsigned long len, unsigned int *copied, size_t recsize)
{
	unsigned int n = min(len, (unsigned long)record_max(recsize));
	if (n + recsize > fifo_unused(fifo)) {
		*copied = 0;
		return 0;
	}
	poke_header(fifo, n, recsize);
	if (copy_in_user(fifo, from, n, fifo->in + recsize, copied)) {
		*copied = 0;
		return -EFAULT;
	}
	publish(&fifo->in, n + recsize);
	return 0;
}

extern "C" int __kfifo_to_user_r(struct kfifo *fifo, void __user *to, unsigned long len,
                                 unsigned int *copied, size_t recsize)
{
	if (fifo_empty(fifo)) {
		*copied = 0;
		return 0;
	}
	unsigned int record_len = peek_header(fifo, recsize);
	unsigned int n = min(len, (unsigned long)record_len);
	if (copy_out_user(fifo, to, n, fifo->out + recsize, copied)) {
		*copied = 0;
		return -EFAULT;
	}
	publish(&fifo->out, record_len + recsize);
	return 0;
}

extern "C" unsigned int __kfifo_dma_in_prepare_r(struct kfifo *fifo, struct scatterlist *sgl,
                                                 int nents, unsigned int len, size_t recsize)
{
	BUG_ON(!nents);
	len = __kfifo_max_r(len, recsize);
	if (len + recsize > fifo_unused(fifo))
		return 0;
	return setup_sgl(fifo, sgl, nents, len, fifo->in + recsize);
}

extern "C" void __kfifo_dma_in_finish_r(struct kfifo *fifo, unsigned int len, size_t recsize)
{
	len = __kfifo_max_r(len, recsize);
	poke_header(fifo, len, recsize);
	publish(&fifo->in, len + recsize);
}

extern "C" unsigned int __kfifo_dma_out_prepare_r(struct kfifo *fifo, struct scatterlist *sgl,
                                                  int nents, unsigned int len, size_t recsize)
{
	BUG_ON(!nents);
	len = __kfifo_max_r(len, recsize);
	if (len + recsize > fifo_used(fifo))
		return 0;
	return setup_sgl(fifo, sgl, nents, len, fifo->out + recsize);
}

extern "C" void __kfifo_dma_out_finish_r(struct kfifo *fifo, size_t recsize)
{
	unsigned int record_len = peek_header(fifo, recsize);
	publish(&fifo->out, record_len + recsize);
}
