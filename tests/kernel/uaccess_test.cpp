// The user-copy routines against byte loops at every alignment, and at every
// fault position: a mapped page with an unmapped one after it stands in for
// user memory that ends part-way through a copy, and the result must be the
// exact count of bytes not stored, with everything before the fault copied.
// Then page clearing and copying, cache maintenance that must not fault on
// mapped memory, and delays measured against the virtual counter.
#include "ktest.h"
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/delay.h>
#include <zorva/jiffies.h>
#include <asm/memory.h>
#include <asm/fixmap.h>
#include <asm/sysreg.h>
#include <asm/uaccess.h>
#include <asm/cacheflush.h>
#include <asm/insn.h>
#include "byte_patterns.h"

using namespace ktest_bytes;

namespace {

// Whether a kernel virtual address translates for reading.
bool address_mapped(u64 va)
{
	__asm__ __volatile__("at s1e1r, %0" ::"r"(va));
	isb();
	return !(read_sysreg(par_el1) & 1);
}

// A page mapped through the fixmap whose successor is not mapped: `end` is
// the first address that faults.
struct fault_page {
	u8 *end;
	bool ok;

	fault_page()
	{
		alignas(PAGE_SIZE) static u8 backing[PAGE_SIZE];
		u64 va = arm64_fixmap_set_offset(kSlot, __kimg_to_phys(backing), FIXMAP_PAGE_NORMAL);
		end = (u8 *)va + PAGE_SIZE;
		ok = address_mapped(va) && !address_mapped(va + PAGE_SIZE);
	}
	~fault_page() { arm64_fixmap_set_entry(kSlot, 0, 0); }
	static constexpr unsigned kSlot = FIX_BTMAP_BEGIN;
};

// Copy lengths: every length through the 16-byte, 64-byte and pipelined
// paths, and a few larger ones.
constexpr size_t kMaxSmall = 200;
constexpr size_t kLarge[] = {255, 256, 257, 383, 640, 1031};

template <typename F>
void for_each_length(F f)
{
	for (size_t n = 0; n <= kMaxSmall; n++)
		if (!f(n))
			return;
	for (size_t n : kLarge)
		if (!f(n))
			return;
}

using copy_fn = unsigned long (*)(void *, const void *, unsigned long);

unsigned long copy_from(void *to, const void *from, unsigned long n)
{
	return __arch_copy_from_user(to, from, n);
}
unsigned long copy_to(void *to, const void *from, unsigned long n)
{
	return __arch_copy_to_user(to, from, n);
}
unsigned long copy_in(void *to, const void *from, unsigned long n)
{
	return __arch_copy_in_user(to, from, n);
}

} // namespace

// Without faults each routine is a plain copy: every length and every
// relative alignment of source and destination, nothing written around the
// destination.
static void copies_at_every_alignment(struct ktest *t)
{
	alignas(16) static u8 src[1100], dst[1100], want[1100];
	static const struct {
		const char *name;
		copy_fn fn;
	} routines[] = {{"from", copy_from}, {"to", copy_to}, {"in", copy_in}};

	fill_pattern(src, sizeof(src), 5);
	static const size_t dst_offsets[] = {0, 1, 7, 8, 15};

	for (const auto &r : routines)
		for (size_t sa = 0; sa < 16; sa++)
			for (size_t da : dst_offsets) {
				bool good = true;
				for_each_length([&](size_t n) {
					// The copy with 16 guard bytes on either side.
					size_t span = 32 + da + n;
					fill(dst, span, 0xee);
					fill(want, span, 0xee);
					for (size_t i = 0; i < n; i++)
						want[16 + da + i] = src[sa + i];
					unsigned long left = r.fn(dst + 16 + da, src + sa, n);
					size_t bad = first_difference(dst, want, span);
					if (left || bad != span) {
						ktest_fail(t, __FILE__, __LINE__,
						           "copy_%s src+%zu dst+%zu len %zu: left %lu, byte %zu wrong",
						           r.name, sa, da, n, left, bad);
						good = false;
					}
					return good;
				});
				if (!good)
					return;
			}
}

// A copy of 0 bytes returns 0 and touches nothing, even at addresses that
// would fault.
static void zero_length_touches_nothing(struct ktest *t)
{
	fault_page page;
	if (!page.ok) {
		ktest_fail(t, __FILE__, __LINE__, "no mapped page with an unmapped one after it");
		return;
	}
	u8 buf[4] = {1, 2, 3, 4};
	KT_EXPECT_EQ(t, __arch_copy_from_user(buf, page.end, 0), 0);
	KT_EXPECT_EQ(t, __arch_copy_to_user(page.end, buf, 0), 0);
	KT_EXPECT_EQ(t, __arch_copy_in_user(page.end, page.end + 64, 0), 0);
	KT_EXPECT_EQ(t, __arch_clear_user(page.end, 0), 0);
	KT_EXPECT(t, buf[0] == 1 && buf[3] == 4);
}

// Reading user memory that ends after `ok` bytes: the first `ok` bytes
// arrive, the result is exactly n - ok, and nothing after them is written.
static void copy_from_user_every_fault_position(struct ktest *t)
{
	fault_page page;
	if (!page.ok) {
		ktest_fail(t, __FILE__, __LINE__, "no mapped page with an unmapped one after it");
		return;
	}
	static u8 dst[1100];
	u8 *user_end = page.end;
	fill_pattern(user_end - 1100, 1100, 11);

	for_each_length([&](size_t n) {
		for (size_t ok = 0; ok < n; ok++) {
			const u8 *from = user_end - ok;
			fill(dst, n, 0xee);
			unsigned long left = __arch_copy_from_user(dst, from, n);
			size_t bad = first_difference(dst, from, ok);
			size_t touched = ok;
			while (touched < n && dst[touched] == 0xee)
				touched++;
			if (left != n - ok || bad != ok || touched != n) {
				ktest_fail(t, __FILE__, __LINE__,
				           "len %zu readable %zu: left %lu, byte %zu wrong, byte %zu written",
				           n, ok, left, bad, touched);
				return false;
			}
		}
		return true;
	});
}

// Writing user memory that ends after `ok` bytes: the first `ok` bytes are
// stored and the result is exactly n - ok.
static void copy_to_user_every_fault_position(struct ktest *t)
{
	fault_page page;
	if (!page.ok) {
		ktest_fail(t, __FILE__, __LINE__, "no mapped page with an unmapped one after it");
		return;
	}
	static u8 src[1100];
	fill_pattern(src, sizeof(src), 23);

	for_each_length([&](size_t n) {
		// Each source alignment once per length, as the fault moves.
		for (size_t ok = 0; ok < n; ok++) {
			const u8 *from = src + (ok & 15);
			u8 *to = page.end - ok;
			fill(to, ok, 0xee);
			unsigned long left = __arch_copy_to_user(to, from, n);
			size_t bad = first_difference(to, from, ok);
			if (left != n - ok || bad != ok) {
				ktest_fail(t, __FILE__, __LINE__,
				           "len %zu writable %zu: left %lu, byte %zu wrong", n, ok, left, bad);
				return false;
			}
		}
		return true;
	});
}

// Both sides are user memory: a fault on either side gives the exact count.
static void copy_in_user_every_fault_position(struct ktest *t)
{
	fault_page page;
	if (!page.ok) {
		ktest_fail(t, __FILE__, __LINE__, "no mapped page with an unmapped one after it");
		return;
	}
	static u8 other[1100];
	u8 *user_end = page.end;

	for_each_length([&](size_t n) {
		for (size_t ok = 0; ok < n; ok++) {
			// The source ends early.
			fill_pattern(user_end - n, n, (unsigned)n);
			fill(other, n, 0xee);
			unsigned long left = __arch_copy_in_user(other, user_end - ok, n);
			size_t bad = first_difference(other, user_end - ok, ok);
			if (left != n - ok || bad != ok) {
				ktest_fail(t, __FILE__, __LINE__,
				           "source: len %zu readable %zu: left %lu, byte %zu wrong", n, ok,
				           left, bad);
				return false;
			}
			// The destination ends early.
			fill_pattern(other, n, (unsigned)ok);
			left = __arch_copy_in_user(user_end - ok, other + (ok & 7), n);
			bad = first_difference(user_end - ok, other + (ok & 7), ok);
			if (left != n - ok || bad != ok) {
				ktest_fail(t, __FILE__, __LINE__,
				           "destination: len %zu writable %zu: left %lu, byte %zu wrong", n,
				           ok, left, bad);
				return false;
			}
		}
		return true;
	});
}

// Clearing reports the whole count on any fault (10 bytes with the last one
// unmapped report 10); without one it zeroes exactly n bytes.
static void clear_user_results(struct ktest *t)
{
	fault_page page;
	if (!page.ok) {
		ktest_fail(t, __FILE__, __LINE__, "no mapped page with an unmapped one after it");
		return;
	}
	KT_EXPECT_EQ(t, __arch_clear_user(page.end - 9, 10), 10);

	for (size_t n = 1; n <= 40; n++)
		for (size_t ok = 0; ok <= n + 1; ok++) {
			u8 *to = page.end - ok;
			fill(to - 8, ok + 8, 0x5a);
			unsigned long left = __arch_clear_user(to, n);
			unsigned long want = ok >= n ? 0 : n;
			size_t zeroes = 0;
			while (zeroes < ok && to[zeroes] == 0)
				zeroes++;
			bool edges = to[-1] == 0x5a && (ok <= n || to[n] == 0x5a);
			if (left != want || (ok >= n && zeroes != n) || !edges) {
				ktest_fail(t, __FILE__, __LINE__,
				           "len %zu writable %zu: left %lu (want %lu), %zu zeroes", n, ok, left,
				           want, zeroes);
				return;
			}
		}
}

// The instruction reader of the text patcher is a fault-tolerant read on
// the same fixups: an unmapped address is an error, not an oops.
static void instruction_read_tolerates_faults(struct ktest *t)
{
	fault_page page;
	if (!page.ok) {
		ktest_fail(t, __FILE__, __LINE__, "no mapped page with an unmapped one after it");
		return;
	}
	u32 insn = 0x12345678;
	KT_EXPECT_EQ(t, arm64_insn_read(page.end, &insn), -EFAULT);
	KT_EXPECT_EQ(t, insn, 0x12345678);
	KT_EXPECT_EQ(t, arm64_insn_read(page.end - 2, &insn), -EFAULT);
	*(u32 *)(page.end - 4) = 0xd503201f;
	KT_EXPECT_EQ(t, arm64_insn_read(page.end - 4, &insn), 0);
	KT_EXPECT_EQ(t, insn, 0xd503201f);
}

KTEST_SUITE(uaccess, "uaccess",
	KTEST_CASE(copies_at_every_alignment),
	KTEST_CASE(zero_length_touches_nothing),
	KTEST_CASE(copy_from_user_every_fault_position),
	KTEST_CASE(copy_to_user_every_fault_position),
	KTEST_CASE(copy_in_user_every_fault_position),
	KTEST_CASE(clear_user_results),
	KTEST_CASE(instruction_read_tolerates_faults));

namespace {

// Three pages: the one under test between two guards.
alignas(PAGE_SIZE) u8 pages[3][PAGE_SIZE];

bool all_bytes(const u8 *p, size_t n, u8 value)
{
	for (size_t i = 0; i < n; i++)
		if (p[i] != value)
			return false;
	return true;
}

} // namespace

static void clear_page_zeroes_one_page(struct ktest *t)
{
	fill(pages[0], sizeof(pages), 0xa5);
	clear_page(pages[1]);
	KT_EXPECT(t, all_bytes(pages[1], PAGE_SIZE, 0));
	KT_EXPECT(t, all_bytes(pages[0], PAGE_SIZE, 0xa5));
	KT_EXPECT(t, all_bytes(pages[2], PAGE_SIZE, 0xa5));

	fill(pages[1], PAGE_SIZE, 0x3c);
	__cpu_clear_user_page(pages[1], 0x400000);
	KT_EXPECT(t, all_bytes(pages[1], PAGE_SIZE, 0));
}

static void copy_page_copies_one_page(struct ktest *t)
{
	fill(pages[0], sizeof(pages), 0x77);
	fill_pattern(pages[2], PAGE_SIZE, 3);
	copy_page(pages[1], pages[2]);
	KT_EXPECT_EQ(t, first_difference(pages[1], pages[2], PAGE_SIZE), PAGE_SIZE);
	KT_EXPECT(t, all_bytes(pages[0], PAGE_SIZE, 0x77));
	// Every byte of the page, not a repeated block: the pattern's period
	// (256) does not divide the 128-byte rounds into identical copies.
	KT_EXPECT_EQ(t, pages[1][PAGE_SIZE - 1], (u8)(3 + (PAGE_SIZE - 1) * 37 + 1));
}

// The maintenance routines run over mapped memory of odd sizes and
// alignments without faulting and leave the data as it was (this machine's
// caches are coherent, so only the absence of faults and damage shows).
static void cache_maintenance_keeps_data(struct ktest *t)
{
	fill_pattern(pages[0], sizeof(pages), 9);
	u8 *p = pages[1] + 3;
	size_t size = PAGE_SIZE - 5;

	KT_EXPECT_EQ(t, flush_icache_range((unsigned long)p, (unsigned long)p + size), 0);
	arm64_dcache_clean_range(p, size);
	arm64_dcache_flush_poc(p, size);
	arm64_dcache_clean_pou(p, size);
	arm64_dcache_clean_poc(p, size);
	arm64_dcache_inval_range(p, size);
	arm64_dcache_inval_range(p, 0);
	for (int dir = 0; dir < 4; dir++) {
		arm64_dma_map_area(p, size, dir);
		arm64_dma_unmap_area(p, size, dir);
	}
	arm64_sync_icache_aliases(p, size);

	static u8 want[3 * PAGE_SIZE];
	fill_pattern(want, sizeof(want), 9);
	KT_EXPECT_EQ(t, first_difference(pages[0], want, sizeof(want)), sizeof(want));
}

KTEST_SUITE(uaccess_pages, "uaccess.pages",
	KTEST_CASE(clear_page_zeroes_one_page),
	KTEST_CASE(copy_page_copies_one_page),
	KTEST_CASE(cache_maintenance_keeps_data));

namespace {

u64 counter_now()
{
	isb();
	return read_sysreg(cntvct_el0);
}

// Runs `delay` with loops_per_jiffy set to `lpj` and returns the counter
// ticks it took.
template <typename F>
u64 ticks_of(unsigned long lpj, F delay)
{
	unsigned long saved = loops_per_jiffy;
	loops_per_jiffy = lpj;
	u64 start = counter_now();
	delay();
	u64 ticks = counter_now() - start;
	loops_per_jiffy = saved;
	return ticks;
}

} // namespace

// With the delay loop calibrated to the counter (one loop per tick), each
// delay lasts at least the time asked for, measured on that counter.
static void delays_last_long_enough(struct ktest *t)
{
	u64 freq = read_sysreg(cntfrq_el0);
	unsigned long lpj = (unsigned long)(freq / HZ);
	KT_EXPECT(t, freq >= 1000000);

	KT_EXPECT(t, ticks_of(lpj, [] { udelay(1000); }) >= freq / 1000);
	KT_EXPECT(t, ticks_of(lpj, [] { __const_udelay(1000 * 0x10c7); }) >= freq / 1000);
	KT_EXPECT(t, ticks_of(lpj, [] { ndelay(200000); }) >= freq / 5000);
	KT_EXPECT(t, ticks_of(lpj, [] { mdelay(3); }) >= 3 * freq / 1000);
	KT_EXPECT(t, ticks_of(lpj, [] { __delay(12345); }) >= 12345);
	// Short delays end too: they are not rounded to a tick of the clock.
	KT_EXPECT(t, ticks_of(lpj, [] { udelay(0); }) < freq / 10);
}

// The scaling on its own: 1000 microseconds at 500000 loops per jiffy (a
// 50 MHz counter) are 50000 loops, whatever the real counter's rate.
static void udelay_scales_by_loops_per_jiffy(struct ktest *t)
{
	KT_EXPECT(t, ticks_of(500000, [] { __udelay(1000); }) >= 50000);
	KT_EXPECT(t, ticks_of(500000, [] { __ndelay(1000000); }) >= 50000);
}

KTEST_SUITE(uaccess_delay, "uaccess.delay",
	KTEST_CASE(delays_last_long_enough),
	KTEST_CASE(udelay_scales_by_loops_per_jiffy));
