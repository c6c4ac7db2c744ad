// The I/O-vector iterator over user, kernel and page segments: copies that
// skip empty segments and end on segment boundaries, partial copies that
// stop at a fault, all-or-nothing copies, reverts, the queries, page
// hand-out, checksummed copies and the vector import. "User" memory is
// vmalloc'd kernel memory read under an address limit just below the
// kernel's own (so the iterator treats it as user segments); the page
// after each vmalloc area is unmapped and stands in for a user fault.
#include "ktest.h"
#include <zorva/checksum.h>
#include <zorva/errno.h>
#include <zorva/gfp.h>
#include <zorva/kernel.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <zorva/page_ref.h>
#include <zorva/memory_model.h>
#include <zorva/sched.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/uio.h>
#include <zorva/vmalloc.h>
#include <asm/memory.h>

namespace {

// A page of "user" memory and the limit that makes it so.
struct user_area {
	char *base;
	u64 saved;
	user_area() : base((char *)vmalloc(PAGE_SIZE)), saved(current->addr_limit)
	{
		current->addr_limit = ~0ULL - 1;
		if (base)
			for (unsigned i = 0; i < PAGE_SIZE; i++)
				base[i] = (char)(i * 13 + 1);
	}
	~user_area()
	{
		current->addr_limit = saved;
		vfree(base);
	}
	void __user *at(size_t off) const { return (void __user *)(base + off); }
};

char pattern_of(size_t i) { return (char)(i * 31 + 7); }

} // namespace

static void user_segments_copy(struct ktest *t)
{
	user_area u;
	KT_EXPECT(t, u.base != nullptr);
	if (!u.base)
		return;
	struct iovec iov[3] = {{u.at(0), 100}, {u.at(200), 0}, {u.at(300), 50}};
	struct iov_iter i;
	iov_iter_init(&i, READ, iov, 3, 150);
	KT_EXPECT(t, iter_is_iovec(&i));
	char src[150];
	for (int k = 0; k < 150; k++)
		src[k] = pattern_of(k);

	// Up to the end of the first segment: the offset is 0 on the next.
	KT_EXPECT_EQ(t, _copy_to_iter(src, 100, &i), 100);
	KT_EXPECT(t, i.iov == &iov[1]);
	KT_EXPECT_EQ(t, i.iov_offset, 0);
	KT_EXPECT_EQ(t, i.nr_segs, 2);
	// The empty segment is passed over; all consumed drops the count by 3.
	KT_EXPECT_EQ(t, _copy_to_iter(src + 100, 1000, &i), 50);
	KT_EXPECT_EQ(t, i.nr_segs, 0);
	KT_EXPECT_EQ(t, i.count, 0);
	KT_EXPECT_MEMEQ(t, u.base, src, 100);
	KT_EXPECT_MEMEQ(t, u.base + 300, src + 100, 50);

	// Revert by exactly the offset, into the previous segment, and too far.
	iov_iter_revert(&i, 20);
	KT_EXPECT(t, i.iov == &iov[2]);
	KT_EXPECT_EQ(t, i.iov_offset, 30);
	KT_EXPECT_EQ(t, i.count, 20);
	iov_iter_revert(&i, 30);
	KT_EXPECT(t, i.iov == &iov[2]);
	KT_EXPECT_EQ(t, i.iov_offset, 0);
	iov_iter_revert(&i, 10);
	KT_EXPECT(t, i.iov == &iov[0]);
	KT_EXPECT_EQ(t, i.iov_offset, 90);
	KT_EXPECT_EQ(t, i.nr_segs, 3);
	KT_EXPECT_EQ(t, i.count, 60);
	iov_iter_revert(&i, 0x7fff0001);
	KT_EXPECT_EQ(t, i.count, 60);

	// All or nothing: count 10, 11 asked.
	struct iovec one = {u.at(0), 10};
	iov_iter_init(&i, WRITE, &one, 1, 10);
	char dst[16];
	KT_EXPECT(t, !_copy_from_iter_full(dst, 11, &i));
	KT_EXPECT_EQ(t, i.count, 10);
	KT_EXPECT_EQ(t, i.iov_offset, 0);
	KT_EXPECT(t, _copy_from_iter_full(dst, 10, &i));
	KT_EXPECT_EQ(t, i.count, 0);
}

static void user_fault_stops_copy(struct ktest *t)
{
	user_area u;
	KT_EXPECT(t, u.base != nullptr);
	if (!u.base)
		return;
	// The second segment runs 40 bytes into the unmapped page.
	struct iovec iov[3] = {{u.at(0), 64}, {u.at(PAGE_SIZE - 60), 100}, {u.at(1000), 64}};
	struct iov_iter i;
	iov_iter_init(&i, WRITE, iov, 3, 228);
	char dst[228];
	size_t got = _copy_from_iter(dst, 228, &i);
	KT_EXPECT_EQ(t, got, 64 + 60);
	KT_EXPECT(t, i.iov == &iov[1]);
	KT_EXPECT_EQ(t, i.iov_offset, 60);
	KT_EXPECT_EQ(t, i.count, 228 - 124);
	KT_EXPECT_MEMEQ(t, dst + 64, u.base + PAGE_SIZE - 60, 60);
	KT_EXPECT_EQ(t, iov_iter_fault_in_readable(&i, 100), -EFAULT);

	// The all-or-nothing form leaves the iterator where it was.
	iov_iter_init(&i, WRITE, iov, 3, 228);
	KT_EXPECT(t, !_copy_from_iter_full(dst, 228, &i));
	KT_EXPECT_EQ(t, i.count, 228);
	// Zeroing into user memory stops at the fault too.
	iov_iter_init(&i, READ, iov, 3, 228);
	KT_EXPECT_EQ(t, iov_iter_zero(228, &i), 64);
	KT_EXPECT_EQ(t, u.base[63], 0);
	KT_EXPECT(t, i.iov == &iov[1]);
	KT_EXPECT_EQ(t, iov_iter_fault_in_readable(&i, 10), 0);
	KT_EXPECT_EQ(t, iov_iter_fault_in_readable(&i, 61), -EFAULT);
	struct iovec good = {u.at(10), 3 * PAGE_SIZE / 4};
	iov_iter_init(&i, READ, &good, 1, good.iov_len);
	KT_EXPECT_EQ(t, iov_iter_fault_in_readable(&i, good.iov_len), 0);
}

static void kernel_and_page_segments(struct ktest *t)
{
	char a[40], b[24];
	memset(a, 'a', sizeof(a));
	memset(b, 'b', sizeof(b));
	struct kvec kv[2] = {{a, sizeof(a)}, {b, sizeof(b)}};
	struct iov_iter i;
	iov_iter_kvec(&i, READ | ITER_KVEC, kv, 2, 64);
	char src[64];
	for (int k = 0; k < 64; k++)
		src[k] = pattern_of(k);
	KT_EXPECT_EQ(t, _copy_to_iter(src, 50, &i), 50);
	KT_EXPECT(t, i.kvec == &kv[1]);
	KT_EXPECT_EQ(t, i.iov_offset, 10);
	KT_EXPECT_MEMEQ(t, b, src + 40, 10);
	KT_EXPECT_EQ(t, iov_iter_single_seg_count(&i), 14);
	size_t start;
	struct page *pages[2];
	KT_EXPECT_EQ(t, iov_iter_get_pages(&i, pages, 100, 2, &start), -EFAULT);

	// Page segments: two pages, the first one from an offset.
	struct page *p0 = alloc_pages(GFP_KERNEL, 0), *p1 = alloc_pages(GFP_KERNEL, 0);
	KT_EXPECT(t, p0 && p1);
	if (!p0 || !p1)
		return;
	struct bio_vec bv[2] = {{p0, 1000, 500}, {p1, 3000, 0}};
	iov_iter_bvec(&i, WRITE | ITER_BVEC, bv, 2, 4000);
	memset((char *)page_address(p0) + 500, 'x', 1000);
	memset(page_address(p1), 'y', 3000);
	char *dst = (char *)kmalloc(4000, GFP_KERNEL);
	KT_EXPECT_EQ(t, _copy_from_iter(dst, 1200, &i), 1200);
	KT_EXPECT(t, dst[999] == 'x' && dst[1000] == 'y');
	KT_EXPECT(t, i.bvec == &bv[1]);
	KT_EXPECT_EQ(t, i.iov_offset, 200);
	KT_EXPECT_EQ(t, iov_iter_npages(&i, 16), 1);
	KT_EXPECT_EQ(t, iov_iter_get_pages(&i, pages, 100000, 4, &start), 2800);
	KT_EXPECT(t, pages[0] == p1);
	KT_EXPECT_EQ(t, start, 200);
	KT_EXPECT_EQ(t, page_ref_count(p1), 2);
	page_ref_dec(p1);
	// Reverting across the page boundary.
	iov_iter_revert(&i, 700);
	KT_EXPECT(t, i.bvec == &bv[0]);
	KT_EXPECT_EQ(t, i.iov_offset, 500);
	KT_EXPECT_EQ(t, i.count, 3500);
	// A copy of a page into the iterator's kernel segments.
	iov_iter_kvec(&i, READ | ITER_KVEC, kv, 2, 64);
	KT_EXPECT_EQ(t, copy_page_to_iter(p0, 500, 30, &i), 30);
	KT_EXPECT_EQ(t, a[29], 'x');
	// A range past the page is refused.
	KT_EXPECT_EQ(t, copy_page_to_iter(p0, PAGE_SIZE - 10, 30, &i), 0);
	kfree(dst);
	__free_pages(p0, 0);
	__free_pages(p1, 0);
}

static void queries(struct ktest *t)
{
	char buf[256];
	struct kvec one = {buf + 3, 100};
	struct iov_iter i;
	iov_iter_kvec(&i, READ | ITER_KVEC, &one, 1, 100);
	KT_EXPECT_EQ(t, iov_iter_gap_alignment(&i), 0);
	KT_EXPECT_EQ(t, iov_iter_alignment(&i), ((unsigned long)(buf + 3) | 100));
	struct kvec two[2] = {{buf, 64}, {buf + 128, 32}};
	iov_iter_kvec(&i, READ | ITER_KVEC, two, 2, 96);
	KT_EXPECT_EQ(t, iov_iter_gap_alignment(&i), 32 | (unsigned long)(buf + 128));
	struct iov_iter copy;
	const void *dup = dup_iter(&copy, &i, GFP_KERNEL);
	KT_EXPECT(t, dup != nullptr && dup != (const void *)two);
	KT_EXPECT_EQ(t, copy.kvec[1].iov_len, 32);
	kfree((void *)dup);
}

static void checksummed_copies(struct ktest *t)
{
	char data[301], out[301];
	for (int k = 0; k < 301; k++)
		data[k] = pattern_of(k * 7);
	// Chunks of odd lengths: the folded sum equals the sum of the whole.
	char a[33], b[100], c[168];
	struct kvec kv[3] = {{a, 33}, {b, 100}, {c, 168}};
	struct iov_iter i;
	iov_iter_kvec(&i, READ | ITER_KVEC, kv, 3, 301);
	u32 sum = 0;
	KT_EXPECT_EQ(t, csum_and_copy_to_iter(data, 301, &sum, &i), 301);
	KT_EXPECT_EQ(t, csum_fold(sum), csum_fold(csum_partial(data, 301, 0)));
	iov_iter_kvec(&i, WRITE | ITER_KVEC, kv, 3, 301);
	u32 back = 0;
	KT_EXPECT(t, csum_and_copy_from_iter_full(out, 301, &back, &i));
	KT_EXPECT_MEMEQ(t, out, data, 301);
	KT_EXPECT_EQ(t, csum_fold(back), csum_fold(sum));
	iov_iter_kvec(&i, WRITE | ITER_KVEC, kv, 3, 301);
	u32 none = 5;
	KT_EXPECT(t, !csum_and_copy_from_iter_full(out, 302, &none, &i));
	KT_EXPECT_EQ(t, none, 5);
}

static void vector_import(struct ktest *t)
{
	user_area u;
	KT_EXPECT(t, u.base != nullptr);
	if (!u.base)
		return;
	struct iovec *vec = (struct iovec *)u.base;
	vec[0] = {u.at(1024), 10};
	vec[1] = {u.at(2048), 20};
	struct iovec fast[UIO_FASTIOV];
	struct iovec *iov = fast;
	struct iov_iter i;
	KT_EXPECT_EQ(t, import_iovec(READ, (const struct iovec __user *)vec, 2, UIO_FASTIOV, &iov, &i), 0);
	KT_EXPECT(t, iov == nullptr);
	KT_EXPECT_EQ(t, i.count, 30);
	// A vector larger than the fast array is allocated for the caller.
	iov = fast;
	KT_EXPECT_EQ(t, import_iovec(READ, (const struct iovec __user *)vec, 2, 1, &iov, &i), 0);
	KT_EXPECT(t, iov != nullptr && iov != fast);
	kfree(iov);
	vec[1].iov_len = (size_t)-5;
	iov = fast;
	KT_EXPECT_EQ(t, import_iovec(READ, (const struct iovec __user *)vec, 2, UIO_FASTIOV, &iov, &i), -EINVAL);
	KT_EXPECT(t, iov == nullptr);
	iov = fast;
	KT_EXPECT_EQ(t, import_iovec(READ, (const struct iovec __user *)vec, UIO_MAXIOV + 1, UIO_FASTIOV, &iov, &i),
	             -EINVAL);
	// The whole vector must lie below the limit.
	current->addr_limit = (u64)(u.base + 8);
	iov = fast;
	KT_EXPECT_EQ(t, import_iovec(READ, (const struct iovec __user *)vec, 2, UIO_FASTIOV, &iov, &i), -EFAULT);
	struct iovec single;
	KT_EXPECT_EQ(t, import_single_range(READ, u.at(16), 4, &single, &i), -EFAULT);
	KT_EXPECT_EQ(t, import_single_range(READ, u.at(0), 4, &single, &i), 0);
	KT_EXPECT_EQ(t, i.count, 4);
}

KTEST_SUITE(iov_iter, "iov_iter",
	KTEST_CASE(user_segments_copy),
	KTEST_CASE(user_fault_stops_copy),
	KTEST_CASE(kernel_and_page_segments),
	KTEST_CASE(queries),
	KTEST_CASE(checksummed_copies),
	KTEST_CASE(vector_import));
