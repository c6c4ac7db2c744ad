// Byte and record FIFOs against a deque model, with wrap-around of the
// buffer and of the 32-bit counters, user copies that fault part-way and
// scatter-gather descriptions.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_services.h"
#include <zorva/errno.h>
#include <zorva/kfifo.h>
#include <zorva/mm.h>
#include <zorva/scatterlist.h>
#include <zorva/slab.h>

namespace {

unsigned capacity(const struct kfifo *f) { return f->mask + 1; }
unsigned used(const struct kfifo *f) { return f->in - f->out; }

TEST(Kfifo, AllocRoundsUpToAPowerOfTwo)
{
	struct kfifo f;
	struct {
		unsigned size;
		int ret;
		unsigned capacity;
	} cases[] = {
		{5, 0, 8}, {2, 0, 2}, {8, 0, 8}, {9, 0, 16}, {1, -EINVAL, 0}, {0, -EINVAL, 0},
		{(1U << 31) + 1, -EINVAL, 0},  // 2^32 elements would not fit the counters
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.size);
		ASSERT_EQ(__kfifo_alloc(&f, c.size, 4, GFP_KERNEL), c.ret);
		if (c.ret) {
			EXPECT_EQ(f.mask, 0u);
			EXPECT_EQ(f.data, nullptr);
		} else {
			EXPECT_EQ(capacity(&f), c.capacity);
			EXPECT_EQ(f.esize, 4u);
			EXPECT_EQ(f.in, 0u);
			EXPECT_EQ(f.out, 0u);
			__kfifo_free(&f);
			EXPECT_EQ(f.data, nullptr);
			EXPECT_EQ(f.mask, 0u);
			EXPECT_EQ(f.esize, 0u);
		}
	}
}

TEST(Kfifo, InitNeverExceedsTheCallersBuffer)
{
	struct kfifo f;
	char buf[100];
	struct {
		unsigned bytes, esize;
		int ret;
		unsigned capacity;
	} cases[] = {
		{64, 4, 0, 16}, {4, 4, -EINVAL, 0}, {100, 1, 0, 64}, {100, 8, 0, 8}, {7, 4, -EINVAL, 0},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.bytes << " bytes of " << c.esize);
		ASSERT_EQ(__kfifo_init(&f, buf, c.bytes, c.esize), c.ret);
		EXPECT_EQ(f.mask, c.ret ? 0u : c.capacity - 1);
		if (!c.ret) {
			EXPECT_LE(capacity(&f) * c.esize, c.bytes);
		}
	}
}

// One producer and one consumer on two threads, no lock: the consumer sees
// the producer's sequence whole and in order.
TEST(Kfifo, OneProducerOneConsumer)
{
	struct kfifo f;
	ASSERT_EQ(__kfifo_alloc(&f, 64, 4, GFP_KERNEL), 0);
	constexpr uint32_t total = 200000;
	std::thread producer([&] {
		uint32_t next = 0, chunk[7];
		while (next < total) {
			unsigned n = 0;
			while (n < 7 && next + n < total) {
				chunk[n] = next + n;
				n++;
			}
			next += __kfifo_in(&f, chunk, n);
		}
	});
	uint32_t expect = 0, chunk[5];
	while (expect < total) {
		unsigned n = __kfifo_out(&f, chunk, 5);
		for (unsigned i = 0; i < n; i++)
			ASSERT_EQ(chunk[i], expect++);
	}
	producer.join();
	__kfifo_free(&f);
}

// Random sizes of in, out and peek against a deque; the counters start just
// below 2^32 so that they wrap during the run.
void run_model(unsigned esize)
{
	struct kfifo f;
	std::vector<unsigned char> storage(16 * esize);
	ASSERT_EQ(__kfifo_init(&f, storage.data(), storage.size(), esize), 0);
	f.in = f.out = 0xffffffc0u;
	std::deque<unsigned char> model;
	std::mt19937 rng(esize);
	unsigned char next = 0;
	for (int step = 0; step < 4000; step++) {
		unsigned n = rng() % 20;
		std::vector<unsigned char> buf(n * esize);
		if (rng() % 2) {
			for (auto &b : buf)
				b = next++;
			unsigned done = __kfifo_in(&f, buf.data(), n);
			ASSERT_EQ(done, std::min<unsigned>(n, 16 - model.size() / esize));
			model.insert(model.end(), buf.begin(), buf.begin() + done * esize);
		} else {
			bool peek = rng() % 4 == 0;
			unsigned done = peek ? __kfifo_out_peek(&f, buf.data(), n) : __kfifo_out(&f, buf.data(), n);
			ASSERT_EQ(done, std::min<unsigned>(n, model.size() / esize));
			for (unsigned i = 0; i < done * esize; i++)
				ASSERT_EQ(buf[i], model[i]) << "step " << step;
			if (!peek)
				model.erase(model.begin(), model.begin() + done * esize);
		}
		ASSERT_EQ(used(&f), model.size() / esize);
	}
	EXPECT_LT(f.in, 0xffffffc0u) << "the counters should have wrapped";
}

TEST(Kfifo, BytesAgainstModel) { run_model(1); }
TEST(Kfifo, WordsAgainstModel) { run_model(4); }

// Records of random lengths against a deque of records, for both header
// sizes, with destinations that are sometimes too small.
void run_record_model(size_t recsize)
{
	struct kfifo f;
	unsigned char storage[512];
	ASSERT_EQ(__kfifo_init(&f, storage, sizeof(storage), 1), 0);
	f.in = f.out = 0xfffffff0u;
	std::deque<std::vector<unsigned char>> model;
	size_t stored = 0;
	std::mt19937 rng(recsize);
	for (int step = 0; step < 4000; step++) {
		unsigned op = rng() % 4;
		if (op < 2) {
			std::vector<unsigned char> rec(rng() % 120);
			for (auto &b : rec)
				b = rng();
			unsigned ret = __kfifo_in_r(&f, rec.data(), rec.size(), recsize);
			if (rec.size() + recsize > 512 - stored) {
				ASSERT_EQ(ret, 0u) << "a record that does not fit is not written";
			} else {
				ASSERT_EQ(ret, rec.size());
				model.push_back(rec);
				stored += rec.size() + recsize;
			}
		} else if (model.empty()) {
			unsigned char buf[1];
			ASSERT_EQ(__kfifo_out_r(&f, buf, 1, recsize), 0u);
			ASSERT_EQ(__kfifo_out_peek_r(&f, buf, 1, recsize), 0u);
		} else {
			const auto &rec = model.front();
			ASSERT_EQ(__kfifo_len_r(&f, recsize), rec.size());
			unsigned room = rng() % 130;
			std::vector<unsigned char> buf(room + 1);
			unsigned want = std::min<unsigned>(room, rec.size());
			ASSERT_EQ(__kfifo_out_peek_r(&f, buf.data(), room, recsize), want);
			ASSERT_EQ(memcmp(buf.data(), rec.data(), want), 0);
			if (op == 2) {
				ASSERT_EQ(__kfifo_out_r(&f, buf.data(), room, recsize), want);
				ASSERT_EQ(memcmp(buf.data(), rec.data(), want), 0);
			} else {
				__kfifo_skip_r(&f, recsize);
			}
			stored -= rec.size() + recsize;
			model.pop_front();
		}
		ASSERT_EQ(used(&f), stored);
	}
}

TEST(Kfifo, RecordsWithOneByteHeaders) { run_record_model(1); }
TEST(Kfifo, RecordsWithTwoByteHeaders) { run_record_model(2); }

TEST(Kfifo, RecordEdges)
{
	struct kfifo f;
	static unsigned char storage[1024];
	ASSERT_EQ(__kfifo_init(&f, storage, sizeof(storage), 1), 0);
	unsigned char rec[300], out[300];
	for (int i = 0; i < 300; i++)
		rec[i] = i;

	// A small destination takes the start of the record; the rest is dropped.
	ASSERT_EQ(__kfifo_in_r(&f, rec, 10, 1), 10u);
	ASSERT_EQ(__kfifo_in_r(&f, rec + 50, 2, 1), 2u);
	EXPECT_EQ(__kfifo_out_r(&f, out, 3, 1), 3u);
	EXPECT_EQ(memcmp(out, rec, 3), 0);
	EXPECT_EQ(__kfifo_out_r(&f, out, 10, 1), 2u);
	EXPECT_EQ(memcmp(out, rec + 50, 2), 0);
	EXPECT_EQ(used(&f), 0u);

	// A record longer than a one-byte header can say is clipped to 255.
	EXPECT_EQ(__kfifo_max_r(300, 1), 255u);
	EXPECT_EQ(__kfifo_max_r(70000, 2), 65535u);
	EXPECT_EQ(__kfifo_in_r(&f, rec, 300, 1), 255u);
	ASSERT_EQ(__kfifo_in_r(&f, rec + 7, 5, 1), 5u);
	EXPECT_EQ(__kfifo_len_r(&f, 1), 255u);
	EXPECT_EQ(__kfifo_out_r(&f, out, 300, 1), 255u);
	EXPECT_EQ(__kfifo_out_r(&f, out, 300, 1), 5u) << "the next record is framed correctly";
	EXPECT_EQ(memcmp(out, rec + 7, 5), 0);

	// DMA finish clips the same way.
	unsigned in = f.in;
	__kfifo_dma_in_finish_r(&f, 300, 1);
	EXPECT_EQ(f.in - in, 256u);
	EXPECT_EQ(__kfifo_len_r(&f, 1), 255u);
	__kfifo_dma_out_finish_r(&f, 1);
	EXPECT_EQ(used(&f), 0u);
}

// User copies that fault: only whole elements count.
TEST(Kfifo, UserCopies)
{
	struct kfifo f;
	uint32_t storage[8];
	ASSERT_EQ(__kfifo_init(&f, storage, sizeof(storage), 4), 0);
	f.in = f.out = 6;  // the copies wrap round the end of the buffer
	uint32_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8}, dst[8] = {};
	unsigned copied;

	EXPECT_EQ(__kfifo_from_user(&f, src, 3 * 4 + 3, &copied), 0) << "a partial element is not taken";
	EXPECT_EQ(copied, 12u);
	EXPECT_EQ(used(&f), 3u);

	host_uaccess_fault_after(4 + 2);  // the second element faults half-way
	EXPECT_EQ(__kfifo_from_user(&f, src + 3, 3 * 4, &copied), -EFAULT);
	host_uaccess_fault_after(SIZE_MAX);
	EXPECT_EQ(copied, 4u);
	EXPECT_EQ(used(&f), 4u);

	EXPECT_EQ(__kfifo_to_user(&f, dst, 100, &copied), 0);
	EXPECT_EQ(copied, 16u);
	EXPECT_EQ(memcmp(dst, src, 16), 0);
	EXPECT_EQ(used(&f), 0u);

	// A fault in the wrapped part of a read.
	EXPECT_EQ(__kfifo_in(&f, src, 8), 8u);
	host_uaccess_fault_after(9 * 4 / 2);
	EXPECT_EQ(__kfifo_to_user(&f, dst, 8 * 4, &copied), -EFAULT);
	host_uaccess_fault_after(SIZE_MAX);
	EXPECT_EQ(copied, 16u);
	EXPECT_EQ(used(&f), 4u);
}

TEST(Kfifo, RecordUserCopies)
{
	struct kfifo f;
	unsigned char storage[64];
	ASSERT_EQ(__kfifo_init(&f, storage, sizeof(storage), 1), 0);
	unsigned char src[100], dst[100];
	for (int i = 0; i < 100; i++)
		src[i] = 100 - i;
	unsigned copied = 99;

	EXPECT_EQ(__kfifo_from_user_r(&f, src, 70, &copied, 1), 0) << "does not fit: nothing, no error";
	EXPECT_EQ(copied, 0u);
	host_uaccess_fault_after(5);
	EXPECT_EQ(__kfifo_from_user_r(&f, src, 20, &copied, 1), -EFAULT);
	host_uaccess_fault_after(SIZE_MAX);
	EXPECT_EQ(copied, 0u);
	EXPECT_EQ(used(&f), 0u) << "a faulted record is not committed";

	EXPECT_EQ(__kfifo_from_user_r(&f, src, 20, &copied, 1), 0);
	EXPECT_EQ(copied, 20u);
	host_uaccess_fault_after(3);
	EXPECT_EQ(__kfifo_to_user_r(&f, dst, 100, &copied, 1), -EFAULT);
	host_uaccess_fault_after(SIZE_MAX);
	EXPECT_EQ(copied, 0u);
	EXPECT_EQ(used(&f), 21u) << "a faulted read keeps the record";
	EXPECT_EQ(__kfifo_to_user_r(&f, dst, 8, &copied, 1), 0);
	EXPECT_EQ(copied, 8u);
	EXPECT_EQ(memcmp(dst, src, 8), 0);
	EXPECT_EQ(used(&f), 0u) << "the whole record is consumed";
	EXPECT_EQ(__kfifo_to_user_r(&f, dst, 8, &copied, 1), 0);
	EXPECT_EQ(copied, 0u);
}

// Scatter-gather descriptions of a buffer spanning four 64 KiB pages.
class KfifoDma : public ::testing::Test {
protected:
	static constexpr size_t page = 64 * 1024;
	struct kfifo f;
	unsigned char *buf;
	struct scatterlist sg[8];

	void SetUp() override
	{
		buf = (unsigned char *)aligned_alloc(page, 4 * page);
		ASSERT_EQ(__kfifo_init(&f, buf, 4 * page, 1), 0);
		reset_sg(8);
		host_page_reset();
	}
	void TearDown() override
	{
		host_page_reset();
		free(buf);
	}
	void reset_sg(unsigned n)
	{
		memset(sg, 0, sizeof(sg));
		for (auto &e : sg)
			e.sg_magic = SG_MAGIC;
		sg[n - 1].page_link |= SG_END;
	}
	unsigned long long phys(const struct scatterlist &e)
	{
		return page_to_phys(sg_page(&e)) + e.offset;
	}
};

TEST_F(KfifoDma, ContiguousPagesShareOneEntry)
{
	f.in = f.out = 100;
	EXPECT_EQ(__kfifo_dma_in_prepare(&f, sg, 8, 3 * page), 1u);
	EXPECT_EQ(sg_page(&sg[0]), virt_to_page(buf));
	EXPECT_EQ(sg[0].offset, 100u);
	EXPECT_EQ(sg[0].length, 3 * page);
}

TEST_F(KfifoDma, WrapAndDiscontinuitiesSplitEntries)
{
	// Page 2 lives elsewhere in physical memory.
	host_page_set_phys(buf + 2 * page, 0x40000000ULL);
	f.in = f.out = 3 * page + 10;  // the free space wraps after page 3
	EXPECT_EQ(__kfifo_dma_in_prepare(&f, sg, 8, 4 * page), 4u);
	struct {
		unsigned long long phys;
		unsigned len;
	} want[] = {
		{(unsigned long long)(uintptr_t)(buf + 3 * page + 10), (unsigned)page - 10},
		{(unsigned long long)(uintptr_t)buf, 2 * page},
		{0x40000000ULL, page},
		{(unsigned long long)(uintptr_t)(buf + 3 * page), 10},
	};
	for (int i = 0; i < 4; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(phys(sg[i]), want[i].phys);
		EXPECT_EQ(sg[i].length, want[i].len);
	}

	// The entry budget and the end of the list stop the description early.
	EXPECT_EQ(__kfifo_dma_in_prepare(&f, sg, 2, 4 * page), 2u);
	reset_sg(3);
	EXPECT_EQ(__kfifo_dma_in_prepare(&f, sg, 8, 4 * page), 3u);
	EXPECT_EQ(__kfifo_dma_in_prepare(&f, sg, 0, 4 * page), 0u);
}

TEST_F(KfifoDma, OutPrepareDescribesStoredData)
{
	EXPECT_EQ(__kfifo_dma_out_prepare(&f, sg, 8, 100), 0u) << "nothing stored";
	f.in += 5000;
	EXPECT_EQ(__kfifo_dma_out_prepare(&f, sg, 8, 100000), 1u);
	EXPECT_EQ(sg[0].length, 5000u);

	// Records: the description starts after the header.
	f.in = f.out = 0;
	EXPECT_EQ(__kfifo_dma_in_prepare_r(&f, sg, 8, 600, 2), 1u);
	EXPECT_EQ(sg[0].offset, 2u);
	EXPECT_EQ(sg[0].length, 600u);
	__kfifo_dma_in_finish_r(&f, 600, 2);
	EXPECT_EQ(__kfifo_len_r(&f, 2), 600u);
	EXPECT_EQ(__kfifo_dma_out_prepare_r(&f, sg, 8, 601, 2), 0u) << "more than stored";
	EXPECT_EQ(__kfifo_dma_out_prepare_r(&f, sg, 8, 600, 2), 1u);
	EXPECT_EQ(sg[0].offset, 2u);
	__kfifo_dma_out_finish_r(&f, 2);
	EXPECT_EQ(used(&f), 0u);
	f.in = f.out + 4 * page - 100;
	EXPECT_EQ(__kfifo_dma_in_prepare_r(&f, sg, 8, 99, 2), 0u) << "record and header do not fit";
}

} // namespace
