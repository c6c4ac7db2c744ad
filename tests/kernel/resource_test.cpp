// Resource trees: requests and conflicts, insertion, release, adjustment,
// allocation, busy regions, the memory-tree queries and the /proc lines.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/kernel.h>
#include <zorva/ioport.h>
#include <zorva/sprintf.h>
#include "../../kernel/resource_internal.h"

namespace {

struct resource make(resource_size_t start, resource_size_t end, const char *name,
                     unsigned long flags = IORESOURCE_IO)
{
	struct resource r = {};
	r.start = start;
	r.end = end;
	r.name = name;
	r.flags = flags;
	return r;
}

// A root [0, 0xffff] with two children [0x1800-0x27ff] and [0x4000-0x4fff].
struct Tree {
	struct resource root = make(0, 0xffff, "root");
	struct resource a = make(0x1800, 0x27ff, "a");
	struct resource b = make(0x4000, 0x4fff, "b");
	Tree()
	{
		request_resource(&root, &a);
		request_resource(&root, &b);
	}
};

// The children of `parent` are sorted, do not overlap, lie inside it and
// point back at it.
bool well_formed(const struct resource *parent)
{
	const struct resource *prev = nullptr;
	for (const struct resource *c = parent->child; c; c = c->sibling) {
		if (c->parent != parent || c->start > c->end || c->start < parent->start ||
		    c->end > parent->end || (prev && prev->end >= c->start) || !well_formed(c))
			return false;
		prev = c;
	}
	return true;
}

enum Conflict { NONE, ROOT, A, B };

struct request_case {
	resource_size_t start, end;
	Conflict conflict;
};

const struct resource *pick(Tree &tr, Conflict c)
{
	switch (c) {
	case ROOT:
		return &tr.root;
	case A:
		return &tr.a;
	case B:
		return &tr.b;
	default:
		return nullptr;
	}
}

void request_conflicts(struct ktest *t)
{
	static const request_case cases[] = {
		{0x1000, 0x1fff, A},     // overlaps the start of a
		{0x0000, 0x17ff, NONE},  // just before a
		{0x2800, 0x3fff, NONE},  // the whole gap between a and b
		{0x27ff, 0x2800, A},     // one byte of a
		{0x4fff, 0x5000, B},
		{0x1000, 0x5000, A},     // covers both: the first one is reported
		{0x5000, 0xffff, NONE},  // up to root's end
		{0xff00, 0x10000, ROOT}, // sticks out of root
		{0x3000, 0x2fff, ROOT},  // size 0
	};
	for (const auto &c : cases) {
		Tree tr;
		struct resource n = make(c.start, c.end, "new");
		struct resource *conflict = resource_request_conflict(&tr.root, &n);
		if (conflict != pick(tr, c.conflict))
			ktest_fail(t, __FILE__, __LINE__, "[%#llx-%#llx]: conflict %s", c.start, c.end,
			           conflict ? conflict->name : "none");
		if (!well_formed(&tr.root))
			ktest_fail(t, __FILE__, __LINE__, "[%#llx-%#llx]: tree broken", c.start, c.end);
		if ((c.conflict == NONE) != (n.parent == &tr.root))
			ktest_fail(t, __FILE__, __LINE__, "[%#llx-%#llx]: linked wrongly", c.start, c.end);
	}
	Tree tr;
	struct resource n = make(0x1000, 0x1fff, "new");
	KT_EXPECT_EQ(t, request_resource(&tr.root, &n), -16);
}

void insert_adopts_children(struct ktest *t)
{
	{
		Tree tr;
		struct resource n = make(0x1000, 0x2fff, "new");
		KT_EXPECT(t, resource_insert_conflict(&tr.root, &n) == nullptr);
		KT_EXPECT(t, tr.root.child == &n && n.sibling == &tr.b);
		KT_EXPECT(t, n.child == &tr.a && tr.a.parent == &n && tr.a.sibling == nullptr);
		KT_EXPECT(t, well_formed(&tr.root));
	}
	{
		// Both children, and a range equal to a child's.
		Tree tr;
		struct resource n = make(0x1800, 0x4fff, "new");
		KT_EXPECT_EQ(t, insert_resource(&tr.root, &n), 0);
		KT_EXPECT(t, tr.root.child == &n && n.sibling == nullptr);
		KT_EXPECT(t, n.child == &tr.a && tr.a.sibling == &tr.b && tr.b.parent == &n);
		struct resource same = make(0x1800, 0x27ff, "same");
		KT_EXPECT_EQ(t, insert_resource(&n, &same), 0);
		KT_EXPECT(t, same.child == &tr.a && n.child == &same);
		KT_EXPECT(t, well_formed(&tr.root));
	}
	{
		// A partial overlap is a conflict and changes nothing.
		Tree tr;
		struct resource n = make(0x2000, 0x4fff, "new");
		KT_EXPECT(t, resource_insert_conflict(&tr.root, &n) == &tr.a);
		KT_EXPECT(t, n.parent == nullptr && tr.root.child == &tr.a && tr.a.sibling == &tr.b);
		KT_EXPECT(t, well_formed(&tr.root));
		struct resource out = make(0x8000, 0x10000, "out");
		KT_EXPECT(t, resource_insert_conflict(&tr.root, &out) == &tr.root);
	}
	{
		// Growing until the conflicts fit inside.
		Tree tr;
		struct resource n = make(0x2000, 0x4100, "grow");
		ktest_log::start();
		resource_insert_expand_to_fit(&tr.root, &n);
		ktest_log::stop();
		KT_EXPECT_EQ(t, n.start, 0x1800);
		KT_EXPECT_EQ(t, n.end, 0x4fff);
		KT_EXPECT(t, n.parent == &tr.root && n.child == &tr.a);
		KT_EXPECT(t, ktest_log::contains("Expanded resource grow due to conflict with a"));
		KT_EXPECT(t, well_formed(&tr.root));
	}
}

void release_and_remove(struct ktest *t)
{
	{
		Tree tr;
		struct resource n = make(0x1000, 0x2fff, "new");
		insert_resource(&tr.root, &n);
		// Released with its children.
		KT_EXPECT_EQ(t, release_resource(&n), 0);
		KT_EXPECT(t, tr.root.child == &tr.b && n.parent == nullptr && n.child == &tr.a);
		KT_EXPECT_EQ(t, release_resource(&n), -22);
	}
	{
		Tree tr;
		struct resource n = make(0x1000, 0x4fff, "new");
		insert_resource(&tr.root, &n);
		// Removed: the children take its place, in order.
		KT_EXPECT_EQ(t, remove_resource(&n), 0);
		KT_EXPECT(t, tr.root.child == &tr.a && tr.a.sibling == &tr.b && tr.b.sibling == nullptr);
		KT_EXPECT(t, tr.a.parent == &tr.root && tr.b.parent == &tr.root);
		KT_EXPECT(t, well_formed(&tr.root));
		KT_EXPECT_EQ(t, remove_resource(&n), -22);
	}
	{
		// Every descendant detached, back at start 0 with its size kept.
		Tree tr;
		struct resource c = make(0x4100, 0x41ff, "c");
		request_resource(&tr.b, &c);
		resource_release_children(&tr.root);
		KT_EXPECT(t, tr.root.child == nullptr && tr.b.child == nullptr);
		KT_EXPECT(t, tr.a.parent == nullptr && tr.b.parent == nullptr && c.parent == nullptr);
		KT_EXPECT_EQ(t, tr.a.start, 0);
		KT_EXPECT_EQ(t, tr.a.end, 0xfff);
		KT_EXPECT_EQ(t, c.end, 0xff);
	}
}

struct adjust_case {
	const char *what;
	resource_size_t start, size;
	int result;
};

void adjust_rules(struct ktest *t)
{
	// b = [0x4000-0x4fff] holds c = [0x4400-0x44ff]; a ends at 0x27ff.
	static const adjust_case cases[] = {
		{"grow down to a's end", 0x2800, 0x2800, 0},
		{"reach into a", 0x27ff, 0x1000, -16},
		{"grow up to root's end", 0x4000, 0xc000, 0},
		{"past root's end", 0x4000, 0xc001, -16},
		{"drop the child", 0x4500, 0x100, -16},
		{"shrink around the child", 0x4400, 0x100, 0},
		{"size 0", 0x4400, 0, -16},
	};
	for (const auto &c : cases) {
		Tree tr;
		struct resource child = make(0x4400, 0x44ff, "c");
		request_resource(&tr.b, &child);
		int rc = adjust_resource(&tr.b, c.start, c.size);
		if (rc != c.result)
			ktest_fail(t, __FILE__, __LINE__, "%s: %d", c.what, rc);
		bool moved = tr.b.start == c.start && tr.b.end == c.start + c.size - 1;
		bool kept = tr.b.start == 0x4000 && tr.b.end == 0x4fff;
		if (c.result ? !kept : !moved)
			ktest_fail(t, __FILE__, __LINE__, "%s: now [%#llx-%#llx]", c.what, tr.b.start, tr.b.end);
	}
	// The sibling after it bounds a from above.
	Tree tr;
	KT_EXPECT_EQ(t, adjust_resource(&tr.a, 0x1800, 0x2800), 0);
	KT_EXPECT_EQ(t, adjust_resource(&tr.a, 0x1800, 0x2801), -16);
}

resource_size_t skip_0x10(void *, const struct resource *window, resource_size_t, resource_size_t)
{
	return window->start + 0x10;
}

void allocation(struct ktest *t)
{
	struct resource root = make(0, 0xffff, "root");
	struct resource low = make(0, 0xfff, "low");
	struct resource mid = make(0x2000, 0x2fff, "mid");
	request_resource(&root, &low);
	request_resource(&root, &mid);

	struct resource x = make(0, 0, "x");
	KT_EXPECT_EQ(t, allocate_resource(&root, &x, 0x1000, 0, 0xffff, 0x1000, nullptr, nullptr), 0);
	KT_EXPECT(t, x.start == 0x1000 && x.end == 0x1fff && x.parent == &root);

	struct resource y = make(0, 0, "y");
	KT_EXPECT_EQ(t, allocate_resource(&root, &y, 0x100, 0x5000, 0xffff, 0x4000, nullptr, nullptr), 0);
	KT_EXPECT_EQ(t, y.start, 0x8000);

	struct resource z = make(0, 0, "z");
	KT_EXPECT_EQ(t, allocate_resource(&root, &z, 0x100, 0, 0xffff, 1, skip_0x10, nullptr), 0);
	KT_EXPECT_EQ(t, z.start, 0x3010);

	struct resource big = make(0, 0, "big");
	KT_EXPECT_EQ(t, allocate_resource(&root, &big, 0x8000, 0, 0xffff, 1, nullptr, nullptr), -16);

	// Reallocation: y widens in place; x has no room where it is (mid
	// follows) and moves to the first gap that fits.
	KT_EXPECT_EQ(t, allocate_resource(&root, &y, 0x200, 0x5000, 0xffff, 0x4000, nullptr, nullptr), 0);
	KT_EXPECT(t, y.start == 0x8000 && y.end == 0x81ff);
	KT_EXPECT_EQ(t, allocate_resource(&root, &x, 0x1800, 0, 0xffff, 0x1000, nullptr, nullptr), 0);
	KT_EXPECT(t, x.start == 0x4000 && x.end == 0x57ff && x.parent == &root);
	KT_EXPECT(t, well_formed(&root));

	KT_EXPECT(t, resource_lookup(&root, 0x2000) == &mid);
	KT_EXPECT(t, resource_lookup(&root, 0x2001) == nullptr);
	struct resource sa = make(0x1000, 0x1fff, "sa", IORESOURCE_IO | IORESOURCE_SIZEALIGN);
	struct resource st = make(0x1000, 0x1fff, "st", IORESOURCE_IO | IORESOURCE_STARTALIGN);
	KT_EXPECT_EQ(t, resource_alignment_of(&sa), 0x1000);
	KT_EXPECT_EQ(t, resource_alignment_of(&st), 0x1000);
	KT_EXPECT_EQ(t, resource_alignment_of(&mid), 0);
}

void busy_regions(struct ktest *t)
{
	struct resource root = make(0, 0xffffffff, "root", IORESOURCE_MEM);
	struct resource window = make(0x10000000, 0x1fffffff, "window", IORESOURCE_MEM);
	struct resource ram = make(0x40000000, 0x4fffffff, "ram", IORESOURCE_SYSTEM_RAM);
	window.desc = 7;
	request_resource(&root, &window);
	request_resource(&root, &ram);

	// Into the window: busy, the window's type and descriptor.
	struct resource *r = __request_region(&root, 0x10001000, 0x100, "drv", 0);
	KT_EXPECT(t, r && r->parent == &window);
	if (r) {
		KT_EXPECT_EQ(t, r->end, 0x100010ff);
		KT_EXPECT_EQ(t, r->flags, IORESOURCE_MEM | IORESOURCE_BUSY);
		KT_EXPECT_EQ(t, r->desc, 7);
	}
	// Busy means taken, also partly; size 0 is nothing to claim.
	KT_EXPECT(t, __request_region(&root, 0x10001080, 0x100, "other", 0) == nullptr);
	KT_EXPECT(t, __request_region(&root, 0x10002000, 0, "empty", 0) == nullptr);
	// Under RAM the claim is RAM too.
	struct resource *s = __request_region(&root, 0x40000000, 0x10000, "sys", 0);
	KT_EXPECT(t, s && s->flags == (IORESOURCE_SYSTEM_RAM | IORESOURCE_BUSY));
	// A muxed holder does not make a plain request wait.
	struct resource *m = __request_region(&root, 0x40010000, 0x10, "mux", IORESOURCE_MUXED);
	KT_EXPECT(t, m && (m->flags & IORESOURCE_MUXED));
	KT_EXPECT(t, __request_region(&root, 0x40010000, 0x10, "plain", 0) == nullptr);

	// Release needs the exact range of a busy record.
	ktest_log::start();
	__release_region(&root, 0x10001000, 0x80);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains(
		"Trying to free nonexistent resource <0000000010001000-000000001000107f>"));
	KT_EXPECT(t, window.child == r);
	__release_region(&root, 0x10001000, 0x100);
	KT_EXPECT(t, window.child == nullptr);
	__release_region(&root, 0x40000000, 0x10000);
	__release_region(&root, 0x40010000, 0x10);
	KT_EXPECT(t, ram.child == nullptr);
	// A released record is reused for the next claim.
	struct resource *again = __request_region(&root, 0x10003000, 0x10, "again", 0);
	KT_EXPECT(t, again != nullptr && (again == r || again == s || again == m));
	__release_region(&root, 0x10003000, 0x10);
}

void boot_reservation_split(struct ktest *t)
{
	struct resource root = make(0, 0xffff, "root", IORESOURCE_MEM);
	struct resource used = make(0x1000, 0x1fff, "used", IORESOURCE_MEM);
	request_resource(&root, &used);

	resource_reserve_split(&root, 0x0800, 0x27ff, "split");
	struct resource *first = root.child;
	KT_EXPECT(t, first && first->start == 0x800 && first->end == 0xfff);
	KT_EXPECT(t, first && first->sibling == &used);
	struct resource *second = used.sibling;
	KT_EXPECT(t, second && second->start == 0x2000 && second->end == 0x27ff);
	if (second) {
		KT_EXPECT_STREQ(t, second->name, "split");
		KT_EXPECT_EQ(t, second->flags, IORESOURCE_MEM | IORESOURCE_BUSY);
	}

	// Sticking out: clipped to the root.
	ktest_log::start();
	resource_reserve_split(&root, 0xff00, 0x100ff, "edge");
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("resource: requested range [0xff00-0x100ff] not in root"));
	KT_EXPECT(t, ktest_log::contains("resource: fixing request to [0xff00-0xffff]"));
	struct resource *edge = second ? second->sibling : nullptr;
	KT_EXPECT(t, edge && edge->start == 0xff00 && edge->end == 0xffff);

	// Wholly outside: dropped.
	ktest_log::start();
	resource_reserve_split(&root, 0x20000, 0x2ffff, "out");
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("fixing request"));
	KT_EXPECT(t, edge && edge->sibling == nullptr);
	KT_EXPECT(t, well_formed(&root));
}

// Puts RAM and a device window directly under the I/O memory root for one
// test and takes them out again. What the boot put there (the machine's own
// "System RAM") is set aside meanwhile, so the test sees only its own tree.
struct IomemFixture {
	struct resource *boot_children = iomem_resource.child;
	struct resource ram1 = make(0x40000000, 0x4fffffff, "System RAM",
	                            IORESOURCE_SYSTEM_RAM | IORESOURCE_BUSY);
	struct resource ram2 = make(0x50008000, 0x5fffffff, "System RAM",
	                            IORESOURCE_SYSTEM_RAM | IORESOURCE_BUSY);
	struct resource dev = make(0x60000000, 0x6fffffff, "dev", IORESOURCE_MEM);
	struct resource regs = make(0x60001000, 0x60001fff, "regs", IORESOURCE_MEM | IORESOURCE_BUSY);
	bool ok;
	IomemFixture()
	{
		iomem_resource.child = nullptr;
		ok = !request_resource(&iomem_resource, &ram1) && !request_resource(&iomem_resource, &ram2) &&
		     !request_resource(&iomem_resource, &dev) && !request_resource(&dev, &regs);
	}
	~IomemFixture()
	{
		release_resource(&ram1);
		release_resource(&ram2);
		release_resource(&dev);
		iomem_resource.child = boot_children;
	}
};

struct ram_chunk {
	unsigned long pfn, count;
};

int collect_pages(unsigned long pfn, unsigned long nr, void *arg)
{
	auto *out = (ram_chunk *)arg;
	while (out->count)
		out++;
	*out = {pfn, nr};
	return 0;
}

int collect_res(struct resource *chunk, void *arg)
{
	auto *out = (struct resource *)arg;
	while (out->end)
		out++;
	*out = *chunk;
	return 0;
}

int stop_at_first(struct resource *, void *)
{
	return 5;
}

void memory_queries(struct ktest *t)
{
	IomemFixture fx;
	KT_EXPECT(t, fx.ok);
	if (!fx.ok)
		return;
	unsigned long ram = IORESOURCE_SYSTEM_RAM;

	KT_EXPECT_EQ(t, region_intersects(0x40000000, 0x1000, ram, IORES_DESC_NONE), REGION_INTERSECTS);
	KT_EXPECT_EQ(t, region_intersects(0x5ffff000, 0x2000, ram, IORES_DESC_NONE), REGION_MIXED);
	KT_EXPECT_EQ(t, region_intersects(0x60010000, 0x1000, ram, IORES_DESC_NONE), REGION_DISJOINT);
	KT_EXPECT_EQ(t, region_intersects(0x80000000, 0x1000, ram, IORES_DESC_NONE), REGION_DISJOINT);
	KT_EXPECT_EQ(t, region_intersects(0x3ffff000, 0x20000000, ram, IORES_DESC_NONE),
	             REGION_INTERSECTS);

	// Whole 64 KiB pages of each RAM chunk; 0x50000000 is only partly RAM.
	ram_chunk chunks[4] = {};
	KT_EXPECT_EQ(t, resource_walk_system_ram(0, 0x100000, chunks, collect_pages), 0);
	KT_EXPECT(t, chunks[0].pfn == 0x4000 && chunks[0].count == 0x1000);
	KT_EXPECT(t, chunks[1].pfn == 0x5001 && chunks[1].count == 0xfff);
	KT_EXPECT_EQ(t, chunks[2].count, 0);
	KT_EXPECT_EQ(t, page_is_ram(0x4000), 1);
	KT_EXPECT_EQ(t, page_is_ram(0x5000), 0);
	KT_EXPECT_EQ(t, page_is_ram(0x6000), 0);
	KT_EXPECT_EQ(t, resource_walk_system_ram(0x7000, 0x10, chunks, collect_pages), -1);

	// Chunks clipped to the range asked for.
	struct resource got[4] = {};
	KT_EXPECT_EQ(t, resource_walk_system_ram_res(0x48000000, 0x50010000, got, collect_res), 0);
	KT_EXPECT(t, got[0].start == 0x48000000 && got[0].end == 0x4fffffff);
	KT_EXPECT(t, got[1].start == 0x50008000 && got[1].end == 0x50010000);
	KT_EXPECT_EQ(t, got[2].end, 0);
	// The whole tree: the busy register block inside the window is found,
	// and the first non-zero result ends the walk.
	struct resource busy[4] = {};
	KT_EXPECT_EQ(t, resource_walk_iomem_desc(IORES_DESC_NONE, IORESOURCE_MEM | IORESOURCE_BUSY,
	                                         0x60000000, 0x6fffffff, busy, collect_res), 0);
	KT_EXPECT(t, busy[0].start == 0x60001000 && busy[0].end == 0x60001fff && busy[1].end == 0);
	KT_EXPECT_EQ(t, resource_walk_iomem_desc(IORES_DESC_NONE, IORESOURCE_MEM, 0, ~0ULL, nullptr,
	                                         stop_at_first), 5);

	int strict = iomem_strict;
	iomem_strict = 1;
	KT_EXPECT_EQ(t, iomem_page_is_exclusive(0x40001234), 1);
	KT_EXPECT_EQ(t, iomem_page_is_exclusive(0x60000000), 1); // the page holds regs
	KT_EXPECT_EQ(t, iomem_page_is_exclusive(0x60020000), 0);
	iomem_strict = 0;
	KT_EXPECT_EQ(t, iomem_page_is_exclusive(0x40001234), 0);
	iomem_strict = strict;

	ktest_log::start();
	KT_EXPECT_EQ(t, iomem_range_sanity_check(0x60100000, 0x1000), 0);
	KT_EXPECT_EQ(t, iomem_range_sanity_check(0x6fff0000, 0x20000), -1);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains(
		"resource sanity check: requesting [mem 0x6fff0000-0x7000ffff], which spans more than dev"));
}

void proc_lines(struct ktest *t)
{
	struct resource io = make(0, 0xffff, "PCI IO");
	struct resource a = make(0, 0x1f, "dma1");
	struct resource nameless = make(0x20, 0x21, nullptr);
	request_resource(&io, &a);
	request_resource(&io, &nameless);
	// Six levels deep under a: indentation stops growing after five.
	struct resource chain[6];
	struct resource *parent = &a;
	for (int i = 0; i < 6; i++) {
		chain[i] = make(i, 0x1f, "deep");
		request_resource(parent, &chain[i]);
		parent = &chain[i];
	}

	char text[1024] = "";
	size_t len = 0;
	int level = 1;
	for (struct resource *r = io.child; r; r = resource_proc_next(&io, r, &level))
		len += resource_proc_format(text + len, sizeof(text) - len, &io, r, level, true);
	KT_EXPECT_STREQ(t, text,
	                "0000-001f : dma1\n"
	                "  0000-001f : deep\n"
	                "    0001-001f : deep\n"
	                "      0002-001f : deep\n"
	                "        0003-001f : deep\n"
	                "          0004-001f : deep\n"
	                "          0005-001f : deep\n"
	                "0020-0021 : <BAD>\n");

	struct resource mem = make(0, ~0ULL, "PCI mem", IORESOURCE_MEM);
	struct resource high = make(0x100000000ULL, 0x1ffffffffULL, "high", IORESOURCE_MEM);
	char line[80];
	resource_proc_format(line, sizeof(line), &mem, &high, 1, true);
	KT_EXPECT_STREQ(t, line, "100000000-1ffffffff : high\n");
	resource_proc_format(line, sizeof(line), &mem, &high, 1, false);
	KT_EXPECT_STREQ(t, line, "00000000-00000000 : high\n");
	resource_proc_format(line, sizeof(line), &io, &a, 1, false);
	KT_EXPECT_STREQ(t, line, "0000-0000 : dma1\n");
}

// Booted with "reserve=" (six pairs, the third conflicting with the first)
// and "iomem=relaxed".
void boot_options(struct ktest *t)
{
	static const resource_size_t expected[][2] = {
		{0x100, 0x10f}, {0x300, 0x30f}, {0x400, 0x40f}, {0x500, 0x50f}};
	size_t n = 0;
	for (struct resource *r = ioport_resource.child; r; r = r->sibling) {
		if (!r->name || strcmp(r->name, "reserved"))
			continue;
		if (n < ARRAY_SIZE(expected) && (r->start != expected[n][0] || r->end != expected[n][1]))
			ktest_fail(t, __FILE__, __LINE__, "reservation %zu is [%#llx-%#llx]", n, r->start,
			           r->end);
		KT_EXPECT_EQ(t, r->flags, IORESOURCE_IO | IORESOURCE_BUSY);
		n++;
	}
	KT_EXPECT_EQ(t, n, 4);
	KT_EXPECT_EQ(t, iomem_strict, 0);
}

} // namespace

KTEST_SUITE(resource, "resource",
	KTEST_CASE(request_conflicts),
	KTEST_CASE(insert_adopts_children),
	KTEST_CASE(release_and_remove),
	KTEST_CASE(adjust_rules),
	KTEST_CASE(allocation),
	KTEST_CASE(busy_regions),
	KTEST_CASE(boot_reservation_split),
	KTEST_CASE(memory_queries),
	KTEST_CASE(proc_lines));

KTEST_SUITE(resource_options, "resource_options",
	KTEST_CASE(boot_options));
