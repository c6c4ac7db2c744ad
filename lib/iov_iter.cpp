// The I/O-vector iterator over user segments (iovec), kernel segments
// (kvec) and page segments (bio_vec). Every copy is one walk over the
// chunks the iterator covers from its position, with a step per kind: user
// steps go through the range-checked user-copy routines and report what
// they could not move (the walk stops there), kernel and page steps always
// move everything. Pipe iterators wait for pipes.
#include <zorva/uio.h>
#include <zorva/bug.h>
#include <zorva/checksum.h>
#include <zorva/errno.h>
#include <zorva/kernel.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <zorva/memory_model.h>
#include <zorva/page-flags.h>
#include <zorva/page_ref.h>
#include <zorva/sched.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/uaccess.h>
#include <asm/memory.h>

namespace {

// A segment of either array kind: both have the same layout.
struct segment {
	char *base;
	size_t len;
};
static_assert(sizeof(struct iovec) == sizeof(segment) && sizeof(struct kvec) == sizeof(segment));

inline bool is_pipe(const struct iov_iter *i) { return i->type & ITER_PIPE; }
inline bool is_bvec(const struct iov_iter *i) { return i->type & ITER_BVEC; }
inline bool is_kvec(const struct iov_iter *i) { return i->type & ITER_KVEC; }
inline const segment *segs(const struct iov_iter *i) { return (const segment *)i->iov; }

inline char *bvec_address(const struct bio_vec *bv, size_t skip)
{
	return (char *)page_address(bv->bv_page) + bv->bv_offset + skip;
}

// The user range check: a chunk is copied only below the task's limit.
inline bool user_range_ok(const void __user *p, size_t n)
{
	unsigned long a = (unsigned long)p, limit = current->addr_limit;
	return n <= limit && a <= limit - n;
}

// Walks min(bytes, count) bytes from the position. user(ptr, len) returns
// the bytes it could not move; kernel(ptr, len) and page(ptr, len) move
// everything. With `advance`, the position moves past what was moved.
template <class User, class Kernel, class Page>
size_t iterate(struct iov_iter *i, size_t bytes, bool advance, User user, Kernel kernel, Page page)
{
	size_t n = min(bytes, i->count), done = 0, skip = i->iov_offset;
	if (is_bvec(i)) {
		const struct bio_vec *bv = i->bvec;
		unsigned long nr = i->nr_segs;
		while (done < n) {
			if (!nr) {
				WARN_ONCE(1, "Attempted to advance past end of bvec iter\n");
				break;
			}
			size_t len = min(n - done, (size_t)bv->bv_len - skip);
			if (len)
				page(bvec_address(bv, skip), len);
			done += len;
			skip += len;
			if (skip == bv->bv_len) {
				bv++;
				nr--;
				skip = 0;
			}
		}
		if (advance) {
			i->bvec = bv;
			i->nr_segs = nr;
		}
	} else {
		const segment *seg = segs(i);
		unsigned long nr = i->nr_segs;
		bool user_kind = !is_kvec(i);
		while (done < n && nr) {
			size_t len = min(n - done, seg->len - skip);
			size_t left = 0;
			if (len) {
				if (user_kind)
					left = user((void __user *)(seg->base + skip), len);
				else
					kernel(seg->base + skip, len);
			}
			done += len - left;
			skip += len - left;
			if (left)
				break;
			if (skip == seg->len) {
				seg++;
				nr--;
				skip = 0;
			}
		}
		if (advance) {
			i->iov = (const struct iovec *)seg;
			i->nr_segs = nr;
		}
	}
	if (advance) {
		i->iov_offset = skip;
		i->count -= done;
	}
	return done;
}

// The page range check of the page copies.
bool page_copy_sane(struct page *page, size_t offset, size_t n)
{
	struct page *head = page;
	unsigned int order = 0;
	if (page->compound_head & 1)
		head = (struct page *)(page->compound_head - 1);
	if (head->flags & (1UL << PG_head))
		order = head[1].compound_order;
	size_t v = n + offset + (size_t)(page - head) * PAGE_SIZE;
	if (n <= v && v <= (PAGE_SIZE << order))
		return true;
	WARN_ON(1);
	return false;
}

// Folds a chunk's partial sum into the running one: rotated by 8 bits
// when the chunk starts at an odd position of the whole transfer.
inline u32 csum_block_fold(u32 sum, u32 part, size_t pos)
{
	if (pos & 1)
		part = (part >> 8) | (part << 24);
	u32 res = sum + part;
	return res + (res < part);
}

// The copies from the iterator, advancing or not.
size_t copy_from(void *addr, size_t bytes, struct iov_iter *i, bool advance)
{
	char *to = (char *)addr;
	return iterate(
		i, bytes, advance,
		[&](void __user *p, size_t len) -> size_t {
			size_t left = user_range_ok(p, len) ? __arch_copy_from_user(to, p, len) : len;
			to += len - left;
			return left;
		},
		[&](void *p, size_t len) { memcpy(to, p, len), to += len; },
		[&](void *p, size_t len) { memcpy(to, p, len), to += len; });
}

} // namespace

extern "C" {

void iov_iter_init(struct iov_iter *i, int direction, const struct iovec *iov, unsigned long nr_segs,
                   size_t count)
{
	direction &= READ | WRITE;
	// Under the kernel's own address limit the segments are kernel ones.
	i->type = current->addr_limit == ~0ULL ? direction | ITER_KVEC : direction;
	i->iov = iov;
	i->nr_segs = nr_segs;
	i->iov_offset = 0;
	i->count = count;
}

void iov_iter_kvec(struct iov_iter *i, int direction, const struct kvec *kvec, unsigned long nr_segs,
                   size_t count)
{
	BUG_ON(!(direction & ITER_KVEC));
	i->type = direction;
	i->kvec = kvec;
	i->nr_segs = nr_segs;
	i->iov_offset = 0;
	i->count = count;
}

void iov_iter_bvec(struct iov_iter *i, int direction, const struct bio_vec *bvec, unsigned long nr_segs,
                   size_t count)
{
	BUG_ON(!(direction & ITER_BVEC));
	i->type = direction;
	i->bvec = bvec;
	i->nr_segs = nr_segs;
	i->iov_offset = 0;
	i->count = count;
}

int import_single_range(int rw, void __user *buf, size_t len, struct iovec *iov, struct iov_iter *i)
{
	if (len > MAX_RW_COUNT)
		len = MAX_RW_COUNT;
	if (!user_range_ok(buf, len))
		return -EFAULT;
	iov->iov_base = buf;
	iov->iov_len = len;
	iov_iter_init(i, rw, iov, 1, len);
	return 0;
}

int import_iovec(int type, const struct iovec __user *uvector, unsigned int nr_segs, unsigned int fast_segs,
                 struct iovec **iov, struct iov_iter *i)
{
	struct iovec *p;
	ssize_t n = iovec_copy_in_checked(type, uvector, nr_segs, fast_segs, *iov, &p);
	if (n < 0) {
		if (p != *iov)
			kfree(p);
		*iov = nullptr;
		return (int)n;
	}
	iov_iter_init(i, type, p, nr_segs, (size_t)n);
	*iov = p == *iov ? nullptr : p;
	return 0;
}

const void *dup_iter(struct iov_iter *new_iter, struct iov_iter *old, gfp_t flags)
{
	*new_iter = *old;
	if (WARN_ON(is_pipe(new_iter)))
		return nullptr;
	if (is_bvec(new_iter))
		return new_iter->bvec = (const struct bio_vec *)kmemdup(
			       new_iter->bvec, new_iter->nr_segs * sizeof(struct bio_vec), flags);
	return new_iter->iov = (const struct iovec *)kmemdup(new_iter->iov,
	                                                     new_iter->nr_segs * sizeof(struct iovec), flags);
}

size_t iov_iter_single_seg_count(const struct iov_iter *i)
{
	if (is_pipe(i) || i->nr_segs == 1)
		return i->count;
	size_t seg_len = is_bvec(i) ? i->bvec->bv_len : segs(i)->len;
	return min(i->count, seg_len - i->iov_offset);
}

unsigned long iov_iter_alignment(const struct iov_iter *i)
{
	if (!i->count || is_pipe(i))
		return is_pipe(i) ? i->count : 0;
	unsigned long res = 0;
	struct iov_iter copy = *i;
	iterate(
		&copy, i->count, false,
		[&](void __user *p, size_t len) -> size_t { return res |= (unsigned long)p | len, 0; },
		[&](void *p, size_t len) { res |= (unsigned long)p | len; },
		[&](void *p, size_t len) { res |= offset_in_page(p) | len; });
	return res;
}

unsigned long iov_iter_gap_alignment(const struct iov_iter *i)
{
	if (WARN_ON(is_pipe(i)))
		return ~0U;
	unsigned long res = 0;
	size_t size = i->count;
	struct iov_iter copy = *i;
	auto chunk = [&](unsigned long start, size_t len) {
		if (res)
			res |= start;
		size -= len;
		if (size)
			res |= size;
	};
	iterate(
		&copy, i->count, false,
		[&](void __user *p, size_t len) -> size_t { return chunk((unsigned long)p, len), 0; },
		[&](void *p, size_t len) { chunk((unsigned long)p, len); },
		[&](void *p, size_t len) { chunk(offset_in_page(p), len); });
	return res;
}

int iov_iter_npages(const struct iov_iter *i, int maxpages)
{
	if (!i->count || is_pipe(i))
		return 0;
	int npages = 0;
	struct iov_iter copy = *i;
	auto range = [&](unsigned long p, size_t len) {
		unsigned long first = p >> PAGE_SHIFT, last = (p + len - 1) >> PAGE_SHIFT;
		npages += (int)(last - first + 1);
	};
	iterate(
		&copy, i->count, false,
		[&](void __user *p, size_t len) -> size_t { return range((unsigned long)p, len), 0; },
		[&](void *p, size_t len) { range((unsigned long)p, len); }, [&](void *, size_t) { npages++; });
	return min(npages, maxpages);
}

int iov_iter_fault_in_readable(struct iov_iter *i, size_t bytes)
{
	if (!iter_is_iovec(i))
		return 0;
	int err = 0;
	struct iov_iter copy = *i;
	iterate(
		&copy, bytes, false,
		[&](void __user *p, size_t len) -> size_t {
			unsigned long a = (unsigned long)p, end = a + len - 1;
			if (end < a || !user_range_ok(p, len)) {
				err = -EFAULT;
				return len;
			}
			char c;
			for (unsigned long page = a & PAGE_MASK;; page += PAGE_SIZE) {
				unsigned long at = page < a ? a : page;
				if (__arch_copy_from_user(&c, (const void __user *)at, 1)) {
					err = -EFAULT;
					return len;
				}
				if (page >= (end & PAGE_MASK))
					break;
			}
			return 0;
		},
		[](void *, size_t) {}, [](void *, size_t) {});
	return err;
}

size_t _copy_to_iter(const void *addr, size_t bytes, struct iov_iter *i)
{
	if (WARN_ON(is_pipe(i)))
		return 0;
	const char *from = (const char *)addr;
	if (iter_is_iovec(i))
		might_fault();
	return iterate(
		i, bytes, true,
		[&](void __user *p, size_t len) -> size_t {
			size_t left = user_range_ok(p, len) ? __arch_copy_to_user(p, from, len) : len;
			from += len - left;
			return left;
		},
		[&](void *p, size_t len) { memcpy(p, from, len), from += len; },
		[&](void *p, size_t len) { memcpy(p, from, len), from += len; });
}

size_t _copy_from_iter(void *addr, size_t bytes, struct iov_iter *i)
{
	if (WARN_ON(is_pipe(i)))
		return 0;
	if (iter_is_iovec(i))
		might_fault();
	return copy_from(addr, bytes, i, true);
}

size_t _copy_from_iter_nocache(void *addr, size_t bytes, struct iov_iter *i) { return _copy_from_iter(addr, bytes, i); }

bool _copy_from_iter_full(void *addr, size_t bytes, struct iov_iter *i)
{
	if (WARN_ON(is_pipe(i)))
		return false;
	if (i->count < bytes)
		return false;
	if (iter_is_iovec(i))
		might_fault();
	if (copy_from(addr, bytes, i, false) != bytes)
		return false;
	iov_iter_advance(i, bytes);
	return true;
}

bool _copy_from_iter_full_nocache(void *addr, size_t bytes, struct iov_iter *i)
{
	return _copy_from_iter_full(addr, bytes, i);
}

size_t copy_page_to_iter(struct page *page, size_t offset, size_t bytes, struct iov_iter *i)
{
	if (!page_copy_sane(page, offset, bytes))
		return 0;
	if (WARN_ON(is_pipe(i)))
		return 0;
	return _copy_to_iter((char *)page_address(page) + offset, bytes, i);
}

size_t copy_page_from_iter(struct page *page, size_t offset, size_t bytes, struct iov_iter *i)
{
	if (!page_copy_sane(page, offset, bytes))
		return 0;
	if (WARN_ON(is_pipe(i)))
		return 0;
	return _copy_from_iter((char *)page_address(page) + offset, bytes, i);
}

size_t iov_iter_copy_from_user_atomic(struct page *page, struct iov_iter *i, unsigned long offset,
                                      size_t bytes)
{
	if (!page_copy_sane(page, offset, bytes))
		return 0;
	if (WARN_ON(is_pipe(i)))
		return 0;
	return copy_from((char *)page_address(page) + offset, bytes, i, false);
}

size_t iov_iter_zero(size_t bytes, struct iov_iter *i)
{
	if (WARN_ON(is_pipe(i)))
		return 0;
	return iterate(
		i, bytes, true,
		[&](void __user *p, size_t len) -> size_t {
			return user_range_ok(p, len) ? __arch_clear_user(p, len) : len;
		},
		[&](void *p, size_t len) { memset(p, 0, len); }, [&](void *p, size_t len) { memset(p, 0, len); });
}

size_t csum_and_copy_from_iter(void *addr, size_t bytes, u32 *csum, struct iov_iter *i)
{
	if (WARN_ON(is_pipe(i)))
		return 0;
	char *to = (char *)addr;
	u32 sum = *csum;
	size_t off = 0;
	size_t done = iterate(
		i, bytes, true,
		[&](void __user *p, size_t len) -> size_t {
			int err = 0;
			if (!user_range_ok(p, len))
				return len;
			u32 part = csum_partial_copy_from_user((const void *)p, to, (int)len, 0, &err);
			if (err)
				return len;
			sum = csum_block_fold(sum, part, off);
			off += len, to += len;
			return 0;
		},
		[&](void *p, size_t len) {
			sum = csum_block_fold(sum, csum_partial_copy(p, to, (int)len, 0), off);
			off += len, to += len;
		},
		[&](void *p, size_t len) {
			sum = csum_block_fold(sum, csum_partial_copy(p, to, (int)len, 0), off);
			off += len, to += len;
		});
	*csum = sum;
	return done;
}

size_t csum_and_copy_to_iter(const void *addr, size_t bytes, u32 *csum, struct iov_iter *i)
{
	if (WARN_ON(is_pipe(i)))
		return 0;
	const char *from = (const char *)addr;
	u32 sum = *csum;
	size_t off = 0;
	size_t done = iterate(
		i, bytes, true,
		[&](void __user *p, size_t len) -> size_t {
			if (!user_range_ok(p, len) || __arch_copy_to_user(p, from, len))
				return len;
			sum = csum_block_fold(sum, csum_partial(from, (int)len, 0), off);
			off += len, from += len;
			return 0;
		},
		[&](void *p, size_t len) {
			sum = csum_block_fold(sum, csum_partial_copy(from, p, (int)len, 0), off);
			off += len, from += len;
		},
		[&](void *p, size_t len) {
			sum = csum_block_fold(sum, csum_partial_copy(from, p, (int)len, 0), off);
			off += len, from += len;
		});
	*csum = sum;
	return done;
}

bool csum_and_copy_from_iter_full(void *addr, size_t bytes, u32 *csum, struct iov_iter *i)
{
	if (WARN_ON(is_pipe(i)))
		return false;
	if (i->count < bytes)
		return false;
	struct iov_iter copy = *i;
	u32 sum = *csum;
	if (csum_and_copy_from_iter(addr, bytes, &sum, &copy) != bytes)
		return false;
	*csum = sum;
	iov_iter_advance(i, bytes);
	return true;
}

ssize_t iov_iter_get_pages(struct iov_iter *i, struct page **pages, size_t maxsize, unsigned int maxpages,
                           size_t *start)
{
	if (maxsize > i->count)
		maxsize = i->count;
	if (!maxsize)
		return 0;
	if (is_pipe(i) || is_kvec(i))
		return -EFAULT;
	if (is_bvec(i)) {
		const struct bio_vec *bv = i->bvec;
		size_t len = min(maxsize, (size_t)bv->bv_len - i->iov_offset);
		*start = bv->bv_offset + i->iov_offset;
		page_ref_inc(bv->bv_page);
		pages[0] = bv->bv_page;
		return (ssize_t)len;
	}
	// The first non-empty user chunk.
	const segment *seg = segs(i);
	size_t skip = i->iov_offset;
	while (seg->len == skip) {
		seg++;
		skip = 0;
	}
	unsigned long addr = (unsigned long)seg->base + skip;
	size_t len = min(maxsize, seg->len - skip);
	*start = addr & (PAGE_SIZE - 1);
	len += *start;
	if (len > (size_t)maxpages * PAGE_SIZE)
		len = (size_t)maxpages * PAGE_SIZE;
	int n = (int)DIV_ROUND_UP(len, PAGE_SIZE);
	int pinned = get_user_pages_fast(addr & PAGE_MASK, n, iov_iter_rw(i) == READ, pages);
	if (pinned < 0)
		return pinned;
	// Nothing pinned is a fault (not a negative size).
	if (pinned == 0)
		return -EFAULT;
	return pinned < n ? (ssize_t)((size_t)pinned * PAGE_SIZE - *start) : (ssize_t)(len - *start);
}

ssize_t iov_iter_get_pages_alloc(struct iov_iter *i, struct page ***pages, size_t maxsize, size_t *start)
{
	if (maxsize > i->count)
		maxsize = i->count;
	if (!maxsize)
		return 0;
	if (is_pipe(i) || is_kvec(i))
		return -EFAULT;
	unsigned int n = 1;
	if (iter_is_iovec(i)) {
		const segment *seg = segs(i);
		size_t skip = i->iov_offset;
		while (seg->len == skip) {
			seg++;
			skip = 0;
		}
		unsigned long addr = (unsigned long)seg->base + skip;
		size_t len = min(maxsize, seg->len - skip) + (addr & (PAGE_SIZE - 1));
		n = (unsigned int)DIV_ROUND_UP(len, PAGE_SIZE);
	}
	struct page **array = (struct page **)kvmalloc_node(n * sizeof(struct page *), GFP_KERNEL, NUMA_NO_NODE);
	if (!array)
		return -ENOMEM;
	ssize_t res = iov_iter_get_pages(i, array, maxsize, n, start);
	if (res <= 0) {
		kvfree(array);
		*pages = nullptr;
		return res;
	}
	*pages = array;
	return res;
}

void iov_iter_advance(struct iov_iter *i, size_t bytes)
{
	if (WARN_ON(is_pipe(i)))
		return;
	iterate(
		i, bytes, true, [](void __user *, size_t) -> size_t { return 0; }, [](void *, size_t) {},
		[](void *, size_t) {});
}

void iov_iter_revert(struct iov_iter *i, size_t unroll)
{
	if (!unroll)
		return;
	if (WARN_ON(unroll > MAX_RW_COUNT))
		return;
	if (WARN_ON(is_pipe(i)))
		return;
	i->count += unroll;
	if (unroll <= i->iov_offset) {
		i->iov_offset -= unroll;
		return;
	}
	unroll -= i->iov_offset;
	if (is_bvec(i)) {
		const struct bio_vec *bv = i->bvec;
		for (;;) {
			size_t n = (--bv)->bv_len;
			i->nr_segs++;
			if (unroll <= n) {
				i->bvec = bv;
				i->iov_offset = n - unroll;
				return;
			}
			unroll -= n;
		}
	}
	const segment *seg = segs(i);
	for (;;) {
		size_t n = (--seg)->len;
		i->nr_segs++;
		if (unroll <= n) {
			i->iov = (const struct iovec *)seg;
			i->iov_offset = n - unroll;
			return;
		}
		unroll -= n;
	}
}

}
