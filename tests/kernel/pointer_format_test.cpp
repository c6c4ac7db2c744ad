// The pointer extensions of the formatter: each '%p' form against known
// objects and the text it must give, with the null, near-null and error
// pointers, widths and precisions, and the restricted kernel addresses.
#include "ktest.h"
#include "format_unchecked.h"
#include "log_capture.h"
#include <zorva/sprintf.h>
#include <zorva/kallsyms.h>
#include <zorva/ioport.h>
#include <zorva/dcache.h>
#include <zorva/file.h>
#include <zorva/bdev.h>
#include <zorva/genhd.h>
#include <zorva/of.h>
#include <zorva/err.h>
#include <zorva/gfp.h>
#include <zorva/sched.h>

extern "C" {
// A function whose symbol text the tests know.
__attribute__((__noinline__, __used__)) int pointer_format_probe(int x) { return x * 7 + 3; }
}

namespace {

char out[512];

const char *fmt1(const char *fmt, const void *p)
{
	format_unchecked(out, sizeof(out), fmt, p);
	return out;
}

const char *fmt_w(const char *fmt, int width, const void *p)
{
	format_unchecked(out, sizeof(out), fmt, width, p);
	return out;
}

struct ptr_case {
	const char *fmt;
	const void *ptr;
	const char *want;
};

void check_cases(struct ktest *t, const ptr_case *cases, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		const ptr_case &c = cases[i];
		int len = format_unchecked(out, sizeof(out), c.fmt, c.ptr);
		if (strcmp(out, c.want) || len != (int)strlen(c.want))
			ktest_fail(t, __FILE__, __LINE__, "'%s': \"%s\" (%d), want \"%s\"", c.fmt, out, len,
			           c.want);
	}
}

struct width_case {
	const char *fmt;
	int width;
	const void *ptr;
	const char *want;
};

void check_width_cases(struct ktest *t, const width_case *cases, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		const width_case &c = cases[i];
		int len = format_unchecked(out, sizeof(out), c.fmt, c.width, c.ptr);
		if (strcmp(out, c.want) || len != (int)strlen(c.want))
			ktest_fail(t, __FILE__, __LINE__, "'%s' (%d): \"%s\" (%d), want \"%s\"", c.fmt,
			           c.width, out, len, c.want);
	}
}

#define CHECK_CASES(t, cases) check_cases(t, cases, ARRAY_SIZE(cases))
#define CHECK_WIDTH_CASES(t, cases) check_width_cases(t, cases, ARRAY_SIZE(cases))

// ---------------------------------------------------------------------------

void plain_and_null(struct ktest *t)
{
	static const ptr_case cases[] = {
		{"%p", nullptr, "          (null)"},
		{"%p", (void *)0x1234, "0000000000001234"},
		{"%8p", (void *)0x1234, "    1234"},
		{"%-8p|", (void *)0xab, "ab      |"},
		// A letter outside the table prints the address.
		{"%pZ", (void *)0x1234, "0000000000001234"},
		{"%pO", (void *)0x1234, "0000000000001234"},
		{"%pIx", (void *)0x1234, "0000000000001234"},
		// Null prints "(null)" whatever the extension, in a pointer field
		// unless the conversion has a width.
		{"%pS", nullptr, "          (null)"},
		{"%pM", nullptr, "          (null)"},
		{"%pOF", nullptr, "          (null)"},
		{"%pC", nullptr, "          (null)"},
		{"%8pR|", nullptr, "  (null)|"},
		{"%-8pI4|", nullptr, "(null)  |"},
		// The extension letters and digits belong to the conversion.
		{"%pI4abc9|", "\x0a\x00\x00\x01", "10.0.0.1|"},
		{"%pZq7.", (void *)0x10, "0000000000000010."},
	};
	CHECK_CASES(t, cases);
}

// Extensions that read through the pointer must not fault on a pointer into
// the null page or on an error value.
void unreadable_objects(struct ktest *t)
{
	const void *near_null = (void *)0x20;
	const void *err = ERR_PTR(-14);
	static const char *const forms[] = {"%pR", "%pr", "%pM", "%pm", "%pI4", "%pi6", "%pISpc",
	                                    "%pU", "%pV", "%pa", "%pad", "%pNF", "%pd2", "%pD",
	                                    "%pg", "%pGp", "%pGg", "%pCr", "%pOF", "%pOFn"};
	for (const char *f : forms) {
		fmt1(f, near_null);
		if (strcmp(out, "(null)"))
			ktest_fail(t, __FILE__, __LINE__, "'%s' of 0x20: \"%s\"", f, out);
		fmt1(f, err);
		if (strcmp(out, "fffffffffffffff2"))
			ktest_fail(t, __FILE__, __LINE__, "'%s' of -14: \"%s\"", f, out);
	}
	// Sized forms: a length of 0 prints nothing before anything is read.
	KT_EXPECT_STREQ(t, fmt_w("%*ph", 3, near_null), "(null)");
	KT_EXPECT_STREQ(t, fmt_w("%*pE|", 8, (void *)16), "  (null)|");
	KT_EXPECT_STREQ(t, fmt_w("%*ph|", 0, (void *)16), "|");
	KT_EXPECT_STREQ(t, fmt_w("%*pbl", 8, err), "fffffffffffffff2");
	// Forms that do not read through the pointer print it as it is.
	KT_EXPECT_STREQ(t, fmt1("%pN", err), "0xfffffffffffffff2");
	KT_EXPECT_STREQ(t, fmt1("%pS", err), "0xfffffffffffffff2");
}

void symbols(struct ktest *t)
{
	char want[KSYM_SYMBOL_LEN];
	const char *fn = (const char *)pointer_format_probe;
	unsigned long size = 0;

	KT_EXPECT(t, kallsyms_symbol_extent_of_address((unsigned long)fn, &size, nullptr));
	snprintf(want, sizeof(want), "pointer_format_probe+0x4/0x%lx", size);

	static const char *const with_offset[] = {"%pS", "%pF", "%pSR"};
	for (const char *f : with_offset) {
		fmt1(f, fn + 4);
		if (strcmp(out, want))
			ktest_fail(t, __FILE__, __LINE__, "'%s': \"%s\", want \"%s\"", f, out, want);
	}
	KT_EXPECT_STREQ(t, fmt1("%ps", fn + 4), "pointer_format_probe");
	KT_EXPECT_STREQ(t, fmt1("%pf", fn + 4), "pointer_format_probe");
	// The conversion's field applies to the whole text.
	KT_EXPECT_STREQ(t, fmt1("%24ps|", fn), "    pointer_format_probe|");
	KT_EXPECT_STREQ(t, fmt1("%.7ps|", fn), "pointer|");

	// A return address just past the function names the function: the
	// address before it is looked up.
	snprintf(want, sizeof(want), "pointer_format_probe+0x%lx/0x%lx", size, size);
	KT_EXPECT_STREQ(t, fmt1("%pB", fn + size), want);
	snprintf(want, sizeof(want), "pointer_format_probe+0x4/0x%lx", size);
	KT_EXPECT_STREQ(t, fmt1("%pB", fn + 4), want);

	// Through printk's path too: the record holds the symbol text.
	KT_EXPECT(t, printk(KERN_DEBUG "symbol %pS\n", fn + 4) > 20);
}

void resources(struct ktest *t)
{
	static const struct resource pref = {0x10000000, 0x1fffffff, "a",
	                                     IORESOURCE_MEM | IORESOURCE_PREFETCH, 0, {}, {}, {}};
	static const struct resource unset = {0, 0xfff, "b", IORESOURCE_MEM | IORESOURCE_UNSET, 0, {}, {}, {}};
	static const struct resource io = {0x3f8, 0x3ff, "c", IORESOURCE_IO, 0, {}, {}, {}};
	static const struct resource irq = {5, 5, "d", IORESOURCE_IRQ, 0, {}, {}, {}};
	static const struct resource dma = {3, 4, "e", IORESOURCE_DMA, 0, {}, {}, {}};
	static const struct resource bus = {0, 0xff, "f", IORESOURCE_BUS, 0, {}, {}, {}};
	static const struct resource all = {0x8000000000, 0x80ffffffff, "g",
	                                    IORESOURCE_MEM | IORESOURCE_MEM_64 | IORESOURCE_PREFETCH |
	                                        IORESOURCE_WINDOW | IORESOURCE_DISABLED,
	                                    0, {}, {}, {}};
	static const struct resource untyped = {0, 1, "h", IORESOURCE_MEM_64, 0, {}, {}, {}};
	static const ptr_case cases[] = {
		{"%pR", &pref, "[mem 0x10000000-0x1fffffff pref]"},
		{"%pR", &unset, "[mem size 0x00001000]"},
		{"%pR", &io, "[io  0x03f8-0x03ff]"},
		{"%pR", &irq, "[irq 5]"},
		{"%pR", &dma, "[dma 3-4]"},
		{"%pR", &bus, "[bus 00-ff]"},
		{"%pR", &all, "[mem 0x8000000000-0x80ffffffff 64bit pref window disabled]"},
		// An unknown type always shows its flags raw.
		{"%pR", &untyped, "[??? 0x00000000-0x00000001 flags 0x100000]"},
		{"%pr", &pref, "[mem 0x10000000-0x1fffffff flags 0x2200]"},
		{"%pr", &unset, "[mem 0x00000000-0x00000fff flags 0x20000200]"},
		{"%20pR|", &irq, "             [irq 5]|"},
		{"%-10pR|", &irq, "[irq 5]   |"},
		{"%.8pR|", &pref, "[mem 0x1|"},
	};
	CHECK_CASES(t, cases);
}

void held_addresses(struct ktest *t)
{
	static const u64 phys = 0x12345678;
	static const u64 features = 0xdeadbeefULL << 16;
	static const ptr_case cases[] = {
		{"%pa", &phys, "0x0000000012345678"},
		{"%pap", &phys, "0x0000000012345678"},
		{"%pad", &phys, "0x0000000012345678"},
		{"%pNF", &features, "0x0000deadbeef0000"},
		{"%pN", (void *)0x1234, "0x0000000000001234"},
	};
	CHECK_CASES(t, cases);
}

void uuids(struct ktest *t)
{
	static const u8 bytes[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
	                             0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
	static const ptr_case cases[] = {
		{"%pU", bytes, "00010203-0405-0607-a8a9-aaabacadaeaf"},
		{"%pUb", bytes, "00010203-0405-0607-a8a9-aaabacadaeaf"},
		{"%pUB", bytes, "00010203-0405-0607-A8A9-AAABACADAEAF"},
		{"%pUl", bytes, "03020100-0504-0706-a8a9-aaabacadaeaf"},
		{"%pUL", bytes, "03020100-0504-0706-A8A9-AAABACADAEAF"},
		{"%38pU|", bytes, "  00010203-0405-0607-a8a9-aaabacadaeaf|"},
	};
	CHECK_CASES(t, cases);
}

void flag_words(struct ktest *t)
{
	// Page flags: zone and node numbers above bit 23 are not flags.
	static const unsigned long page_locked_dirty = 0x11;
	static const unsigned long page_with_zone = 0x11 | (2UL << 56) | (1UL << 24);
	static const unsigned long page_none = 0;
	static const unsigned long page_all = 0xffffff;
	// Allocation flags: composite names first.
	static const gfp_t kernel = GFP_KERNEL;
	static const gfp_t kernel_zero = GFP_KERNEL | __GFP_ZERO;
	static const gfp_t atomic_nowarn = GFP_ATOMIC | __GFP_NOWARN;
	static const gfp_t highuser_movable = 0x14200ca;
	static const gfp_t unnamed = 0x2000000;
	static const gfp_t io_and_unnamed = __GFP_IO | 0x2000000;
	// Memory-area flags with an unnamed bit.
	static const unsigned long vma = 0x3 | 0x800000;
	static const ptr_case cases[] = {
		{"%pGp", &page_locked_dirty, "locked|dirty"},
		{"%pGp", &page_with_zone, "locked|dirty"},
		{"%pGp|", &page_none, "|"},
		{"%pGp", &page_all,
		 "locked|waiters|error|referenced|uptodate|dirty|lru|active|slab|owner_priv_1|arch_1|"
		 "reserved|private|private_2|writeback|head|mappedtodisk|reclaim|swapbacked|"
		 "unevictable|mlocked|hwpoison|young|idle"},
		{"%pGg", &kernel, "GFP_KERNEL"},
		{"%pGg", &kernel_zero, "GFP_KERNEL|__GFP_ZERO"},
		{"%pGg", &atomic_nowarn, "GFP_ATOMIC|__GFP_NOWARN"},
		{"%pGg", &highuser_movable, "GFP_HIGHUSER_MOVABLE"},
		{"%pGg", &unnamed, "0x2000000"},
		{"%pGg", &io_and_unnamed, "__GFP_IO|0x2000000"},
		{"%pGv", &vma, "read|write|0x800000"},
		// Width and precision do not apply.
		{"%30pGg|", &kernel, "GFP_KERNEL|"},
		{"%.3pGv|", &vma, "read|write|0x800000|"},
	};
	CHECK_CASES(t, cases);

	// Another modifier prints nothing and warns once.
	ktest_log::start();
	KT_EXPECT_STREQ(t, fmt1("[%pGx]", &page_none), "[]");
	KT_EXPECT_STREQ(t, fmt1("[%pGx]", &page_none), "[]");
	ktest_log::stop();
	KT_EXPECT_EQ(t, ktest_log::count("Unsupported flags modifier: x\n"), 1);
}

void hardware_addresses(struct ktest *t)
{
	static const u8 mac[6] = {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
	static const ptr_case cases[] = {
		{"%pM", mac, "aa:bb:cc:dd:ee:ff"},
		{"%pMF", mac, "aa-bb-cc-dd-ee-ff"},
		{"%pMR", mac, "ff:ee:dd:cc:bb:aa"},
		{"%pm", mac, "aabbccddeeff"},
		{"%pmR", mac, "ffeeddccbbaa"},
		{"%20pM|", mac, "   aa:bb:cc:dd:ee:ff|"},
	};
	CHECK_CASES(t, cases);

	// The length is that of the whole text even when it is cut.
	char small[5];
	KT_EXPECT_EQ(t, format_unchecked(small, sizeof(small), "%pM", mac), 17);
	KT_EXPECT_STREQ(t, small, "aa:b");
}

void ipv4_addresses(struct ktest *t)
{
	static const u8 a[4] = {10, 0, 0, 1};
	static const u8 b[4] = {1, 2, 3, 4};
	static const u8 c[4] = {255, 255, 255, 255};
	static const u8 zero[4] = {0, 0, 0, 0};
	static const ptr_case cases[] = {
		{"%pI4", a, "10.0.0.1"},
		{"%pi4", a, "010.000.000.001"},
		{"%pi4", b, "001.002.003.004"},
		{"%pI4", c, "255.255.255.255"},
		{"%pI4", zero, "0.0.0.0"},
		// Byte order: host (little endian) and 'l' read last to first.
		{"%pI4h", a, "1.0.0.10"},
		{"%pI4l", a, "1.0.0.10"},
		{"%pI4n", a, "10.0.0.1"},
		{"%pI4b", a, "10.0.0.1"},
		{"%pi4h", b, "004.003.002.001"},
		{"%12pI4|", a, "    10.0.0.1|"},
	};
	CHECK_CASES(t, cases);
}

void ipv6_addresses(struct ktest *t)
{
	static const u8 loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
	static const u8 any[16] = {};
	static const u8 two_runs[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
	static const u8 longer_second[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
	static const u8 trailing[16] = {0x20, 0x01, 0x0d, 0xb8};
	static const u8 single_zero[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
	static const u8 mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1};
	static const u8 isatap[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x5e, 0xfe, 192, 0, 2, 1};
	static const u8 isatap_u[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 2, 0, 0x5e, 0xfe, 192, 0, 2, 1};
	static const u8 not_isatap[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 4, 0, 0x5e, 0xfe, 192, 0, 2, 1};
	static const u8 digits[16] = {0x0a, 0xbc, 0x00, 0x0d, 0x01, 0x00, 0xff, 0xff,
	                              0x00, 0x10, 0, 0, 0x12, 0x34, 0, 0};
	static const ptr_case cases[] = {
		{"%pI6", loopback, "0000:0000:0000:0000:0000:0000:0000:0001"},
		{"%pi6", loopback, "00000000000000000000000000000001"},
		{"%pI6c", loopback, "::1"},
		{"%pI6c", any, "::"},
		// The first of two equally long runs is compressed.
		{"%pI6c", two_runs, "2001:db8::1:0:0:1"},
		{"%pI6c", longer_second, "2001:db8:0:1::1"},
		{"%pI6c", trailing, "2001:db8::"},
		{"%pI6c", single_zero, "2001:db8:0:1:1:1:1:1"},
		{"%pI6c", digits, "abc:d:100:ffff:10:0:1234:0"},
		{"%pI6c", mapped, "::ffff:192.0.2.1"},
		{"%pI6c", isatap, "fe80::5efe:192.0.2.1"},
		{"%pI6c", isatap_u, "fe80::200:5efe:192.0.2.1"},
		{"%pI6c", not_isatap, "fe80::400:5efe:c000:201"},
		// 'c' compresses only the 'I' form.
		{"%pi6c", loopback, "00000000000000000000000000000001"},
		{"%6pI6c|", loopback, "   ::1|"},
	};
	CHECK_CASES(t, cases);
}

struct sockaddr_v4 {
	u16 family;
	u16 port_be;
	u8 addr[4];
	u8 zero[8];
};

struct sockaddr_v6 {
	u16 family;
	u16 port_be;
	u32 flowinfo_be;
	u8 addr[16];
	u32 scope_id;
};

void socket_addresses(struct ktest *t)
{
	// Port 8080 (0x1f90) and 80 in network order.
	static const sockaddr_v4 v4 = {2, 0x901f, {192, 168, 1, 2}, {}};
	static const sockaddr_v6 v6 = {10, 0x5000, __builtin_bswap32(0xf2345678),
	                               {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 3};
	static const sockaddr_v4 unix_family = {1, 0, {}, {}};
	static const ptr_case cases[] = {
		{"%pIS", &v4, "192.168.1.2"},
		{"%pISp", &v4, "192.168.1.2:8080"},
		{"%piSp", &v4, "192.168.001.002:8080"},
		{"%pISph", &v4, "2.1.168.192:8080"},
		{"%pISc", &v6, "2001:db8::1"},
		{"%pISpc", &v6, "[2001:db8::1]:80"},
		{"%pIS", &v6, "2001:0db8:0000:0000:0000:0000:0000:0001"},
		{"%piS", &v6, "20010db8000000000000000000000001"},
		// Port, then the 28-bit flow information, then the scope, whatever
		// the order of the letters.
		{"%pISsfpc", &v6, "[2001:db8::1]:80/36984440%3"},
		{"%pISsc", &v6, "[2001:db8::1]%3"},
		{"%pISpc", &unix_family, "(invalid address)"},
		// The conversion's width applies to each number and to the whole.
		{"%6pISp", &v4, "192.168.1.2:  8080"},
		{"%-20pISc|", &v6, "2001:db8::1         |"},
	};
	CHECK_CASES(t, cases);
}

void escaped_buffers(struct ktest *t)
{
	static const width_case cases[] = {
		{"%*pE", 4, "a\nb\x01", "a\\nb\\001"},
		{"%*pE", 3, "a\\b", "a\\b"},
		{"%*pEh", 2, "ab", "\\x61\\x62"},
		{"%*pEo", 2, "ab", "\\141\\142"},
		{"%*pEs", 3, "a\tb", "a\\tb"},
		{"%*pEn", 3, "a\0b", "a\\0b"},
		{"%*pEc", 3, "a\\\a", "a\\\\\\a"},
		{"%*pEsn", 4, "\t\0a\x02", "\\t\\0a\x02"},
		{"[%*pE]", 0, "abc", "[]"},
	};
	CHECK_WIDTH_CASES(t, cases);
	// Without a width the buffer is one byte long.
	KT_EXPECT_STREQ(t, fmt1("%pE|", "\nx"), "\\n|");
}

void hex_buffers(struct ktest *t)
{
	static const u8 three[3] = {1, 2, 0xff};
	static u8 hundred[100];
	for (int i = 0; i < 100; i++)
		hundred[i] = i;
	static const width_case cases[] = {
		{"%*ph", 3, three, "01 02 ff"},
		{"%*phC", 3, three, "01:02:ff"},
		{"%*phD", 3, three, "01-02-ff"},
		{"%*phN", 3, three, "0102ff"},
		{"[%*ph]", 0, three, "[]"},
		{"%-*ph|", 2, three, "01 02|"},
	};
	CHECK_WIDTH_CASES(t, cases);
	KT_EXPECT_STREQ(t, fmt1("%ph|", three), "01|");

	// At most 64 bytes.
	int n = format_unchecked(out, sizeof(out), "%*phN", 100, hundred);
	KT_EXPECT_EQ(t, n, 128);
	KT_EXPECT(t, !strncmp(out, "000102", 6) && !strcmp(out + 122, "3d3e3f"));
}

void bitmaps(struct ktest *t)
{
	static const unsigned long ten[1] = {0x27};                       // 0, 1, 2, 5
	static const unsigned long forty[1] = {1UL | 1UL << 33};          // 0, 33
	static const unsigned long full[1] = {~0UL};
	static const unsigned long hundred[2] = {1UL, 1UL | 1UL << 35};   // 0, 64, 99
	static const unsigned long runs[2] = {0xf0f0UL | 1UL << 63, 1UL}; // 4-7, 12-15, 63-64
	static const width_case cases[] = {
		{"%*pbl", 10, ten, "0-2,5"},
		{"%*pb", 10, ten, "027"},
		{"%*pb", 40, forty, "02,00000001"},
		{"%*pbl", 40, forty, "0,33"},
		{"%*pb", 64, full, "ffffffff,ffffffff"},
		{"%*pbl", 64, full, "0-63"},
		{"%*pb", 100, hundred, "8,00000001,00000000,00000001"},
		{"%*pbl", 100, hundred, "0,64,99"},
		{"%*pbl", 65, runs, "4-7,12-15,63-64"},
		{"%*pbl", 64, runs, "4-7,12-15,63"},
		// Bits beyond the width are not printed.
		{"%*pb", 3, ten, "7"},
		{"%*pbl", 5, ten, "0-2"},
		{"[%*pb]", 0, full, "[]"},
		{"[%*pbl]", 0, full, "[]"},
	};
	CHECK_WIDTH_CASES(t, cases);
	// Without a width the bitmap has no bits.
	KT_EXPECT_STREQ(t, fmt1("[%pb]", full), "[]");
}

int format_nested(char *buf, size_t size, const char *outer, const char *inner, ...)
{
	va_list ap;
	va_start(ap, inner);
	struct va_format vaf = {inner, &ap};
	int n = format_unchecked(buf, size, outer, &vaf);
	// The caller's list is untouched: its first argument is still next.
	int first = va_arg(ap, int);
	va_end(ap);
	return first == 42 ? n : -1;
}

void nested_formats(struct ktest *t)
{
	KT_EXPECT_EQ(t, format_nested(out, sizeof(out), "a:%pV:b", "%d-%s", 42, "x"), 8);
	KT_EXPECT_STREQ(t, out, "a:42-x:b");

	// Cut by a small buffer: the full length still counts.
	char small[6];
	KT_EXPECT_EQ(t, format_nested(small, sizeof(small), "a:%pV:b", "%d-%s", 42, "long"), 11);
	KT_EXPECT_STREQ(t, small, "a:42-");
	// A nested format that starts at the very end of the buffer.
	KT_EXPECT_EQ(t, format_nested(small, sizeof(small), "abcdefg%pV", "%d", 42), 9);
	KT_EXPECT_STREQ(t, small, "abcde");
}

void nested_twice_inner(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	struct va_format inner = {fmt, &ap};
	format_nested(buf, size, "<%pV>", "%d|%pV", 42, &inner);
	va_end(ap);
}

void nested_inside_nested(struct ktest *t)
{
	nested_twice_inner(out, sizeof(out), "%s.%u", "in", 7u);
	KT_EXPECT_STREQ(t, out, "<42|in.7>");
}

// The restriction of '%pK' by kptr_restrict, in process and interrupt
// contexts.
void restricted_addresses(struct ktest *t)
{
	const int saved = kptr_restrict;
	const void *addr = (void *)0xffff000008081234UL;

	kptr_restrict = 0;
	KT_EXPECT_STREQ(t, fmt1("%pK", addr), "ffff000008081234");
	KT_EXPECT_STREQ(t, fmt1("%pK", nullptr), "0000000000000000");
	KT_EXPECT_STREQ(t, fmt1("%8pK|", (void *)0x1234), "    1234|");

	kptr_restrict = 2;
	KT_EXPECT_STREQ(t, fmt1("%pK", addr), "0000000000000000");
	kptr_restrict = 5;
	KT_EXPECT_STREQ(t, fmt1("%pK", addr), "0000000000000000");

	// Interrupts have no task whose rights could be asked.
	kptr_restrict = 1;
	static const int contexts[] = {HARDIRQ_OFFSET, SOFTIRQ_OFFSET, NMI_OFFSET};
	for (int offset : contexts) {
		preempt_count_add(offset);
		fmt1("%pK", addr);
		preempt_count_sub(offset);
		if (strcmp(out, "        pK-error"))
			ktest_fail(t, __FILE__, __LINE__, "context 0x%x: \"%s\"", offset, out);
	}
	preempt_count_add(HARDIRQ_OFFSET);
	fmt1("%-10pK|", addr);
	preempt_count_sub(HARDIRQ_OFFSET);
	KT_EXPECT_STREQ(t, out, "pK-error  |");
	// Bottom halves only disabled: still the task's own context, which
	// prints either the address or zeros, never the error text.
	preempt_count_add(SOFTIRQ_DISABLE_OFFSET);
	fmt1("%pK", addr);
	preempt_count_sub(SOFTIRQ_DISABLE_OFFSET);
	KT_EXPECT(t, !strcmp(out, "ffff000008081234") || !strcmp(out, "0000000000000000"));

	kptr_restrict = saved;
}

// ---------------------------------------------------------------------------
// Objects with names.

struct dentry_tree {
	struct dentry root, usr, lib, file;
};

void dentry_tree_init(dentry_tree &d)
{
	d.root = {&d.root, {0, 1, "/"}};
	d.usr = {&d.root, {0, 3, "usr"}};
	d.lib = {&d.usr, {0, 3, "lib"}};
	d.file = {&d.lib, {0, 7, "libc.so"}};
}

void dentry_names(struct ktest *t)
{
	static dentry_tree d;
	dentry_tree_init(d);
	static struct file f;
	f.f_location.p_dentry = &d.file;

	const ptr_case cases[] = {
		{"%pd", &d.file, "libc.so"},
		{"%pd2", &d.file, "lib/libc.so"},
		{"%pd3", &d.file, "usr/lib/libc.so"},
		{"%pd4", &d.file, "/usr/lib/libc.so"},
		{"%pd2", &d.usr, "/usr"},
		{"%pd", &d.root, "/"},
		{"%pd4", &d.root, "/"},
		{"%pd5", &d.file, "libc.so"},
		{"%.5pd2|", &d.file, "lib/l|"},
		{"%12pd|", &d.file, "     libc.so|"},
		{"%-12pd|", &d.file, "libc.so     |"},
		{"%pD", &f, "libc.so"},
		{"%pD3", &f, "usr/lib/libc.so"},
	};
	CHECK_CASES(t, cases);
}

void block_devices(struct ktest *t)
{
	static struct gendisk sda = {8, 0, 16, "sda"};
	static struct gendisk nvme = {259, 0, 1, "nvme0n1"};
	static struct disk_part whole = {0, 100, 0};
	static struct disk_part part1 = {2048, 100, 1};
	static struct disk_part part2 = {4096, 100, 2};
	static const struct bdev disk = {0x800000, 0, &whole, &sda};
	static const struct bdev sda1 = {0x800001, 1, &part1, &sda};
	static const struct bdev nvme_p2 = {0x10300002, 2, &part2, &nvme};
	static const ptr_case cases[] = {
		{"%pg", &disk, "sda"},
		{"%pg", &sda1, "sda1"},
		{"%pg", &nvme_p2, "nvme0n1p2"},
		{"%pg", &disk, "sda"},
		// The conversion's spec applies to the name and to the number.
		{"%4pg|", &sda1, " sda   1|"},
	};
	CHECK_CASES(t, cases);
}

struct dt_fixture {
	struct dt_node root, soc, serial, bare;
	struct dt_property compat, status, bad_compat;
};

void dt_fixture_init(dt_fixture &f)
{
	static const char compat[] = "arm,pl011\0arm,primecell";
	static const char unterminated[3] = {'a', 'b', 'c'};
	f.compat = {.name = (char *)"compatible", .length = sizeof(compat), .value = (void *)compat};
	f.status = {.name = (char *)"status", .length = 5, .value = (void *)"okay", .next = &f.compat};
	f.bad_compat = {.name = (char *)"compatible", .length = 3, .value = (void *)unterminated};
	f.root = {.name = "", .type = "<NULL>", .full_name = "/", .child = &f.soc};
	f.soc = {.name = "soc", .type = "<NULL>", .phandle = 1, .full_name = "/soc", .parent = &f.root,
	         .child = &f.serial};
	f.serial = {.name = "serial",
	            .type = "<NULL>",
	            .phandle = 5,
	            .full_name = "/soc/serial@1000",
	            .properties = &f.status,
	            .parent = &f.soc,
	            .sibling = &f.bare,
	            .flags = 1UL << DT_FLAG_DYNAMIC | 1UL << DT_FLAG_POPULATED};
	f.bare = {.name = "bare",
	          .type = "<NULL>",
	          .full_name = "/soc/bare",
	          .properties = &f.bad_compat,
	          .parent = &f.soc,
	          .flags = 1UL << DT_FLAG_DETACHED | 1UL << DT_FLAG_POPULATED_BUS};
}

void device_tree_nodes(struct ktest *t)
{
	static dt_fixture f;
	dt_fixture_init(f);
	const ptr_case cases[] = {
		{"%pOF", &f.serial, "/soc/serial@1000"},
		{"%pOFf", &f.serial, "/soc/serial@1000"},
		{"%pOF", &f.root, "/"},
		{"%pOF", &f.soc, "/soc"},
		{"%pOFn", &f.serial, "serial"},
		{"%pOFp", &f.serial, "5"},
		{"%pOFP", &f.serial, "serial@1000"},
		{"%pOFP", &f.root, "/"},
		{"%pOFF", &f.serial, "D-P-"},
		{"%pOFF", &f.bare, "-d-B"},
		{"%pOFc", &f.serial, "arm,pl011"},
		{"%pOFC", &f.serial, "\"arm,pl011\",\"arm,primecell\""},
		{"%pOFnp", &f.serial, "serial:5"},
		{"%pOFfnpPF", &f.serial, "/soc/serial@1000:serial:5:serial@1000:D-P-"},
		// A property without a terminated string prints nothing.
		{"[%pOFc]", &f.bare, "[]"},
		{"[%pOFC]", &f.bare, "[]"},
		{"[%pOFc]", &f.soc, "[]"},
		// Letters outside the set mean the full path.
		{"%pOFx", &f.serial, "/soc/serial@1000"},
		// The width pads the whole, the precision cuts each piece.
		{"%22pOFn|", &f.serial, "                serial|"},
		{"%-8pOFn|", &f.soc, "soc     |"},
		{"%.3pOFf", &f.serial, "/soc/ser"},
		{"%.3pOFnp", &f.serial, "ser:5"},
		{"%pOF", (void *)0xfff0, "(null)"},
	};
	CHECK_CASES(t, cases);
}

// Formatting saved arguments later applies the extension to the memory
// behind the saved pointer at that time.
void saved_then_formatted(struct ktest *t)
{
	static u8 addr[4] = {10, 0, 0, 1};
	u32 words[16];
	char text[64];

	KT_EXPECT_EQ(t, bprintf(words, ARRAY_SIZE(words), "ip %pI4 %d", addr, 7), 3);
	addr[3] = 9;
	KT_EXPECT_EQ(t, bstr_printf(text, sizeof(text), "ip %pI4 %d", words), 13);
	KT_EXPECT_STREQ(t, text, "ip 10.0.0.9 7");
}

} // namespace

KTEST_SUITE(pointer_format, "pointer_format",
            KTEST_CASE(plain_and_null),
            KTEST_CASE(unreadable_objects),
            KTEST_CASE(symbols),
            KTEST_CASE(resources),
            KTEST_CASE(held_addresses),
            KTEST_CASE(uuids),
            KTEST_CASE(flag_words),
            KTEST_CASE(hardware_addresses),
            KTEST_CASE(ipv4_addresses),
            KTEST_CASE(ipv6_addresses),
            KTEST_CASE(socket_addresses),
            KTEST_CASE(escaped_buffers),
            KTEST_CASE(hex_buffers),
            KTEST_CASE(bitmaps),
            KTEST_CASE(nested_formats),
            KTEST_CASE(nested_inside_nested),
            KTEST_CASE(restricted_addresses),
            KTEST_CASE(dentry_names),
            KTEST_CASE(block_devices),
            KTEST_CASE(device_tree_nodes),
            KTEST_CASE(saved_then_formatted));
