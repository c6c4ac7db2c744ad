// I/O vectors and the iterator over them: the one cursor through which
// file, block, network and crypto code move data between kernel buffers or
// pages and a caller's memory, whether that is an array of user segments
// (iovec), of kernel segments (kvec) or of page segments (bio_vec).
// Pipe iterators wait for pipes.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/gfp.h>

struct page;
struct pipe_inode_info;

struct iovec {
	void __user *iov_base;
	size_t iov_len;
};

struct kvec {
	void *iov_base;
	size_t iov_len;
};

// A page segment of the block layer.
struct bio_vec {
	struct page *bv_page;
	unsigned int bv_len;
	unsigned int bv_offset;
};

// The kind bits of an iterator's type word; bit 0 is the direction.
enum iter_type {
	ITER_IOVEC = 0,
	ITER_KVEC = 2,
	ITER_BVEC = 4,
	ITER_PIPE = 8,
};

#ifndef READ
#define READ 0
#define WRITE 1
#endif

// The largest transfer one set-up accepts: INT_MAX rounded down to the page.
#define MAX_RW_COUNT 0x7fff0000UL
// The most segments a user vector may have.
#define UIO_MAXIOV 1024
#define UIO_FASTIOV 8

struct iov_iter {
	int type;
	size_t iov_offset;
	size_t count;
	union {
		const struct iovec *iov;
		const struct kvec *kvec;
		const struct bio_vec *bvec;
		struct pipe_inode_info *pipe;
	};
	union {
		unsigned long nr_segs;
		struct {
			int idx;
			int start_idx;
		};
	};
};

static inline int iov_iter_rw(const struct iov_iter *i) { return i->type & (READ | WRITE); }
static inline size_t iov_iter_count(const struct iov_iter *i) { return i->count; }
static inline bool iter_is_iovec(const struct iov_iter *i) { return !(i->type & (ITER_KVEC | ITER_BVEC | ITER_PIPE)); }

__BEGIN_C
void iov_iter_init(struct iov_iter *i, int direction, const struct iovec *iov, unsigned long nr_segs,
                   size_t count);
void iov_iter_kvec(struct iov_iter *i, int direction, const struct kvec *kvec, unsigned long nr_segs,
                   size_t count);
void iov_iter_bvec(struct iov_iter *i, int direction, const struct bio_vec *bvec, unsigned long nr_segs,
                   size_t count);
int import_single_range(int type, void __user *buf, size_t len, struct iovec *iov, struct iov_iter *i);
int import_iovec(int type, const struct iovec __user *uvector, unsigned int nr_segs, unsigned int fast_segs,
                 struct iovec **iov, struct iov_iter *i);
// Copies and checks a user vector of nr_segs segments into fast_pointer
// (fast_segs entries) or an allocated array, returned through ret_pointer;
// the total length (segments cut so that it stays within MAX_RW_COUNT) or
// a negative error.
ssize_t iovec_copy_in_checked(int type, const struct iovec __user *uvector, unsigned long nr_segs,
                              unsigned long fast_segs, struct iovec *fast_pointer, struct iovec **ret_pointer);
const void *dup_iter(struct iov_iter *new_iter, struct iov_iter *old, gfp_t flags);

size_t iov_iter_single_seg_count(const struct iov_iter *i);
unsigned long iov_iter_alignment(const struct iov_iter *i);
unsigned long iov_iter_gap_alignment(const struct iov_iter *i);
int iov_iter_npages(const struct iov_iter *i, int maxpages);
int iov_iter_fault_in_readable(struct iov_iter *i, size_t bytes);

size_t _copy_to_iter(const void *addr, size_t bytes, struct iov_iter *i);
size_t _copy_from_iter(void *addr, size_t bytes, struct iov_iter *i);
size_t _copy_from_iter_nocache(void *addr, size_t bytes, struct iov_iter *i);
bool _copy_from_iter_full(void *addr, size_t bytes, struct iov_iter *i);
bool _copy_from_iter_full_nocache(void *addr, size_t bytes, struct iov_iter *i);
size_t copy_page_to_iter(struct page *page, size_t offset, size_t bytes, struct iov_iter *i);
size_t copy_page_from_iter(struct page *page, size_t offset, size_t bytes, struct iov_iter *i);
size_t iov_iter_copy_from_user_atomic(struct page *page, struct iov_iter *i, unsigned long offset,
                                      size_t bytes);
size_t iov_iter_zero(size_t bytes, struct iov_iter *i);
size_t csum_and_copy_from_iter(void *addr, size_t bytes, u32 *csum, struct iov_iter *i);
size_t csum_and_copy_to_iter(const void *addr, size_t bytes, u32 *csum, struct iov_iter *i);
bool csum_and_copy_from_iter_full(void *addr, size_t bytes, u32 *csum, struct iov_iter *i);

ssize_t iov_iter_get_pages(struct iov_iter *i, struct page **pages, size_t maxsize, unsigned int maxpages,
                           size_t *start);
ssize_t iov_iter_get_pages_alloc(struct iov_iter *i, struct page ***pages, size_t maxsize, size_t *start);

void iov_iter_advance(struct iov_iter *i, size_t bytes);
void iov_iter_revert(struct iov_iter *i, size_t bytes);
__END_C
