// The slab allocator on the running kernel: kmalloc's size classes, large
// blocks and the zero-size marker, reallocation, caches with constructors
// and alignment, merging of compatible caches, bulk allocation, slabs
// filled and emptied across many slabs, and the destruction of a cache
// with objects left.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/slab.h>
#include <zorva/gfp.h>
#include <zorva/mmzone.h>
#include <zorva/vmstat.h>
#include <zorva/string.h>
#include <zorva/sprintf.h>
#include <zorva/errno.h>
#include <asm/cpufeature.h>
#include "../../mm/slab.h"

namespace {

struct kmem_cache *cache_of(const void *p) { return slab_virt_to_head_page(p)->slab_owner; }

bool bytes_are(const void *p, u8 value, size_t n)
{
	const u8 *b = (const u8 *)p;
	for (size_t i = 0; i < n; i++)
		if (b[i] != value)
			return false;
	return true;
}

void kmalloc_size_classes(struct ktest *t)
{
	static const struct {
		size_t size;
		const char *cache;
		size_t usable;
	} cases[] = {
		{1, "kmalloc-128", 128},       {8, "kmalloc-128", 128},         {96, "kmalloc-128", 128},
		{128, "kmalloc-128", 128},     {129, "kmalloc-256", 256},       {192, "kmalloc-256", 256},
		{193, "kmalloc-256", 256},     {257, "kmalloc-512", 512},       {1000, "kmalloc-1024", 1024},
		{2048, "kmalloc-2048", 2048},  {2049, "kmalloc-4096", 4096},    {8192, "kmalloc-8192", 8192},
		{16384, "kmalloc-16384", 16384}, {32767, "kmalloc-32768", 32768},
		{65536, "kmalloc-65536", 65536}, {65537, "kmalloc-131072", 131072},
		{131072, "kmalloc-131072", 131072},
	};
	for (const auto &c : cases) {
		u8 *p = (u8 *)kmalloc(c.size, GFP_KERNEL);
		KT_EXPECT(t, p != nullptr);
		if (!p)
			continue;
		KT_EXPECT_STREQ(t, cache_of(p)->name, c.cache);
		KT_EXPECT_EQ(t, ksize(p), c.usable);
		KT_EXPECT(t, kmem_is_slab_object(p));
		memset(p, 0xa5, ksize(p));
		kfree(p);
	}
	// The DMA twins serve GFP_DMA requests.
	void *d = kmalloc(300, GFP_KERNEL | GFP_DMA);
	KT_EXPECT(t, d != nullptr);
	if (d) {
		KT_EXPECT_STREQ(t, cache_of(d)->name, "dma-kmalloc-512");
		KT_EXPECT(t, cache_of(d)->flags & SLAB_CACHE_DMA);
		kfree(d);
	}
}

void zero_size_and_large_blocks(struct ktest *t)
{
	KT_EXPECT(t, kmalloc(0, GFP_KERNEL) == ZERO_SIZE_PTR);
	KT_EXPECT_EQ(t, ksize(ZERO_SIZE_PTR), 0);
	kfree(ZERO_SIZE_PTR);
	kfree(nullptr);
	// Above 512 MiB there is no class at all.
	KT_EXPECT(t, kmalloc_size_class_lookup(0x20000001, GFP_KERNEL | __GFP_NOWARN) == nullptr);

	unsigned long free = global_zone_counter_read(NR_FREE_PAGES);
	u8 *big = (u8 *)kmalloc(131073, GFP_KERNEL);
	KT_EXPECT(t, big != nullptr);
	if (!big)
		return;
	struct page *page = slab_virt_to_head_page(big);
	KT_EXPECT(t, !PageSlab(page) && PageHead(page));
	KT_EXPECT_EQ(t, compound_order(page), 2);
	KT_EXPECT_EQ(t, ksize(big), 262144);
	KT_EXPECT(t, !kmem_is_slab_object(big));
	memset(big, 1, 262144);
	kfree(big);
	KT_EXPECT(t, global_zone_counter_read(NR_FREE_PAGES) + 64 >= free);
}

void krealloc_keeps_or_moves(struct ktest *t)
{
	char *p = (char *)kmalloc(100, GFP_KERNEL);
	KT_EXPECT(t, p != nullptr);
	if (!p)
		return;
	memcpy(p, "krealloc", 9);
	KT_EXPECT(t, krealloc(p, 50, GFP_KERNEL) == p);
	KT_EXPECT(t, krealloc(p, 128, GFP_KERNEL) == p);
	char *q = (char *)krealloc(p, 1000, GFP_KERNEL);
	KT_EXPECT(t, q != nullptr && q != p);
	if (!q)
		return;
	KT_EXPECT_STREQ(t, q, "krealloc");
	KT_EXPECT_STREQ(t, cache_of(q)->name, "kmalloc-1024");
	// __krealloc never frees the old block.
	char *r = (char *)__krealloc(q, 3000, GFP_KERNEL);
	KT_EXPECT(t, r != nullptr && r != q);
	if (r) {
		KT_EXPECT_STREQ(t, r, "krealloc");
		kfree(r);
	}
	KT_EXPECT(t, krealloc(q, 0, GFP_KERNEL) == ZERO_SIZE_PTR);
}

int ctor_calls;
void count_ctor(void *object)
{
	ctor_calls++;
	memset(object, 0x3c, 72);
}

void constructors_and_alignment(struct ktest *t)
{
	ctor_calls = 0;
	struct kmem_cache *s = kmem_cache_create("ktest_ctor", 72, 0, 0, count_ctor);
	KT_EXPECT(t, s != nullptr);
	if (!s)
		return;
	// A constructor moves the free pointer behind the object.
	KT_EXPECT_EQ(t, s->offset, 72);
	void *a = kmem_cache_alloc(s, GFP_KERNEL);
	KT_EXPECT(t, a != nullptr);
	// Every object of the new slab was constructed once.
	KT_EXPECT_EQ(t, ctor_calls, (int)slab_layout_objects(s->layout));
	KT_EXPECT(t, a && bytes_are(a, 0x3c, 72));
	kmem_cache_free(s, a);
	void *b = kmem_cache_alloc(s, GFP_KERNEL);
	KT_EXPECT(t, b == a && bytes_are(b, 0x3c, 72));
	kmem_cache_free(s, b);
	kmem_cache_destroy(s);

	struct kmem_cache *aligned = kmem_cache_create("ktest_align", 40, 256, 0, nullptr);
	struct kmem_cache *hw = kmem_cache_create("ktest_hwalign", 200, 0, SLAB_HWCACHE_ALIGN, nullptr);
	KT_EXPECT(t, aligned && hw);
	if (!aligned || !hw)
		return;
	// Both may share an existing cache whose slots keep the alignment.
	KT_EXPECT(t, aligned->size % 256 == 0);
	KT_EXPECT(t, hw->size % cache_line_size() == 0);
	void *objs[8];
	for (void *&o : objs) {
		o = kmem_cache_alloc(aligned, GFP_KERNEL);
		KT_EXPECT(t, o && (unsigned long)o % 256 == 0);
	}
	for (void *o : objs)
		kmem_cache_free(aligned, o);
	void *h = kmem_cache_alloc(hw, GFP_KERNEL);
	KT_EXPECT(t, h && (unsigned long)h % (unsigned long)cache_line_size() == 0);
	kmem_cache_free(hw, h);
	kmem_cache_destroy(aligned);
	kmem_cache_destroy(hw);
}

void compatible_caches_merge(struct ktest *t)
{
	struct kmem_cache *a = kmem_cache_create("ktest_merge_a", 100, 0, 0, nullptr);
	struct kmem_cache *b = kmem_cache_create("ktest_merge_b", 104, 0, 0, nullptr);
	KT_EXPECT(t, a && b);
	if (!a || !b)
		return;
	KT_EXPECT(t, a == b);
	KT_EXPECT_EQ(t, a->share_count, 2);
	KT_EXPECT_EQ(t, a->object_size, 104);
	// With a constructor or red zones there is no merging.
	struct kmem_cache *c = kmem_cache_create("ktest_merge_ctor", 100, 0, 0, count_ctor);
	struct kmem_cache *d = kmem_cache_create("ktest_merge_red", 100, 0, SLAB_RED_ZONE, nullptr);
	KT_EXPECT(t, c && c != a && d && d != a);
	kmem_cache_destroy(c);
	kmem_cache_destroy(d);
	// Destroying one user keeps the cache for the other.
	kmem_cache_destroy(b);
	KT_EXPECT_EQ(t, a->share_count, 1);
	void *o = kmem_cache_alloc(a, GFP_KERNEL);
	KT_EXPECT(t, o != nullptr);
	kmem_cache_free(a, o);
	kmem_cache_destroy(a);

	// 120 bytes would waste 8 bytes of kmalloc-128; 121..128 merge into it.
	struct kmem_cache *k128 = kmalloc_caches[7];
	// Caches of other subsystems may share kmalloc-128 already.
	int k128_users = k128->share_count;
	struct kmem_cache *e = kmem_cache_create("ktest_merge_120", 120, 0, 0, nullptr);
	struct kmem_cache *f = kmem_cache_create("ktest_merge_121", 121, 0, 0, nullptr);
	KT_EXPECT(t, e && e != k128);
	KT_EXPECT(t, f == k128);
	kmem_cache_destroy(e);
	kmem_cache_destroy(f);
	KT_EXPECT_EQ(t, k128->share_count, k128_users);

	// Flags outside the accepted set are refused with the warning.
	ktest_log::start();
	KT_EXPECT(t, kmem_cache_create("ktest_failslab", 64, 0, SLAB_FAILSLAB, nullptr) == nullptr);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("kmem_cache_create(ktest_failslab) failed with error -22\n"));
}

void zeroing_covers_the_object_only(struct ktest *t)
{
	struct kmem_cache *s = kmem_cache_create("ktest_zero", 100, 0, SLAB_NO_LEAK_TRACE, nullptr);
	KT_EXPECT(t, s != nullptr);
	if (!s)
		return;
	KT_EXPECT_EQ(t, s->size, 104);
	u8 *p = (u8 *)kmem_cache_alloc(s, GFP_KERNEL);
	KT_EXPECT(t, p != nullptr);
	if (!p)
		return;
	memset(p, 0xff, 104);
	kmem_cache_free(s, p);
	// The per-CPU freelist hands the same object out again.
	u8 *q = (u8 *)kmem_cache_alloc(s, GFP_KERNEL | __GFP_ZERO);
	KT_EXPECT(t, q == p);
	KT_EXPECT(t, bytes_are(q, 0, 100));
	KT_EXPECT(t, bytes_are(q + 100, 0xff, 4));
	kmem_cache_free(s, q);
	kmem_cache_destroy(s);
}

unsigned long node_slabs(struct kmem_cache *s)
{
	unsigned long slabs = 0;
	for (int node = 0; node < (int)nr_node_ids; node++)
		if (s->node_state[node])
			slabs += (unsigned long)atomic_long_read(&s->node_state[node]->slab_count);
	return slabs;
}

// Fills many slabs, frees every other object and then the rest: the slabs
// pass through the CPU, CPU partial and node partial lists, and the empty
// ones beyond min_partial go back to the page allocator.
void many_slabs_fill_and_drain(struct ktest *t)
{
	constexpr int kObjects = 3000;
	struct kmem_cache *s = kmem_cache_create("ktest_many", 1000, 0, 0, nullptr);
	void **objs = (void **)kmalloc(kObjects * sizeof(void *), GFP_KERNEL);
	KT_EXPECT(t, s && objs);
	if (!s || !objs)
		return;
	unsigned int per_slab = slab_layout_objects(s->layout);
	for (int i = 0; i < kObjects; i++) {
		objs[i] = kmem_cache_alloc(s, GFP_KERNEL);
		KT_EXPECT(t, objs[i] != nullptr);
		memset(objs[i], i & 0xff, 1000);
	}
	KT_EXPECT(t, node_slabs(s) >= (unsigned long)kObjects / per_slab);
	for (int i = 0; i < kObjects; i++)
		KT_EXPECT(t, bytes_are(objs[i], (u8)(i & 0xff), 1000));
	for (int i = 0; i < kObjects; i += 2)
		kmem_cache_free(s, objs[i]);
	// Freed objects are handed out again before new slabs are made.
	unsigned long slabs = node_slabs(s);
	for (int i = 0; i < kObjects; i += 2)
		objs[i] = kmem_cache_alloc(s, GFP_KERNEL);
	KT_EXPECT_EQ(t, node_slabs(s), slabs);
	for (int i = 0; i < kObjects; i++)
		kmem_cache_free(s, objs[i]);
	KT_EXPECT_EQ(t, kmem_cache_shrink(s), 0);
	KT_EXPECT_EQ(t, node_slabs(s), 0);
	kmem_cache_destroy(s);
	kfree(objs);
}

void bulk_allocation(struct ktest *t)
{
	constexpr size_t kCount = 700;
	// A cache of its own: merged with another, that cache's other objects
	// would keep slabs in use.
	struct kmem_cache *s = kmem_cache_create("ktest_bulk", 256, 0, SLAB_NO_LEAK_TRACE, nullptr);
	void **objs = (void **)kzalloc(kCount * sizeof(void *), GFP_KERNEL);
	KT_EXPECT(t, s && objs);
	if (!s || !objs)
		return;
	KT_EXPECT_EQ(t, kmem_cache_alloc_bulk(s, GFP_KERNEL | __GFP_ZERO, kCount, objs), (int)kCount);
	bool distinct = true, zeroed = true;
	for (size_t i = 0; i < kCount; i++) {
		zeroed &= objs[i] && bytes_are(objs[i], 0, 256);
		for (size_t j = 0; j < i; j++)
			distinct &= objs[i] != objs[j];
	}
	KT_EXPECT(t, distinct && zeroed);
	kmem_cache_free_bulk(s, kCount, objs);
	KT_EXPECT_EQ(t, kmem_cache_shrink(s), 0);

	// Without a cache, each block goes to its own cache or back to the
	// page allocator.
	void *mixed[5] = {kmalloc(64, GFP_KERNEL), kmalloc(5000, GFP_KERNEL), kmalloc(200000, GFP_KERNEL),
	                  kmalloc(64, GFP_KERNEL), kmalloc(5000, GFP_KERNEL)};
	for (void *m : mixed)
		KT_EXPECT(t, m != nullptr);
	kmem_cache_free_bulk(nullptr, 5, mixed);
	kmem_cache_destroy(s);
	kfree(objs);
}

// A constructor keeps the cache from being merged into one of its size.
void leftover_ctor(void *) {}

void destroy_with_objects_left(struct ktest *t)
{
	struct kmem_cache *s = kmem_cache_create("ktest_leftover", 300, 0, 0, leftover_ctor);
	KT_EXPECT(t, s != nullptr);
	if (!s)
		return;
	void *keep = kmem_cache_alloc(s, GFP_KERNEL);
	void *gone = kmem_cache_alloc(s, GFP_KERNEL);
	kmem_cache_free(s, gone);
	ktest_log::start();
	kmem_cache_destroy(s);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("BUG ktest_leftover (Not tainted): Objects remaining in "
	                                 "ktest_leftover on __kmem_cache_shutdown()\n") ||
	                 ktest_log::contains("): Objects remaining in ktest_leftover on "
	                                     "__kmem_cache_shutdown()\n"));
	char line[80];
	snprintf(line, sizeof(line), "INFO: Object 0x%p @offset=", keep);
	KT_EXPECT(t, ktest_log::contains(line));
	KT_EXPECT(t, ktest_log::contains("kmem_cache_destroy ktest_leftover: Slab cache still has objects\n"));
	// The cache stays usable.
	void *more = kmem_cache_alloc(s, GFP_KERNEL);
	KT_EXPECT(t, more != nullptr);
	kmem_cache_free(s, more);
	kmem_cache_free(s, keep);
	s->share_count = 1;
	kmem_cache_destroy(s);
}

void expect_file(struct ktest *t, struct kmem_cache *s, const char *name, const char *text)
{
	static char buf[PAGE_SIZE];
	ssize_t len = slab_attr_read(s, name, buf);
	KT_EXPECT(t, len >= 0);
	if (len < 0)
		return;
	buf[len] = '\0';
	if (strcmp(buf, text))
		ktest_fail(t, __FILE__, __LINE__, "%s: \"%s\" != \"%s\"", name, buf, text);
}

ssize_t write_file(struct kmem_cache *s, const char *name, const char *text)
{
	return slab_attr_write(s, name, text, strlen(text));
}

// The files of a cache's sysfs directory and its /proc/slabinfo line, read
// and written through the cache's attribute table.
void sysfs_files_and_slabinfo(struct ktest *t)
{
	struct kmem_cache *s = kmem_cache_create("ktest_files", 104, 0, SLAB_NO_LEAK_TRACE, nullptr);
	KT_EXPECT(t, s != nullptr);
	if (!s)
		return;
	expect_file(t, s, "slab_size", "104\n");
	expect_file(t, s, "object_size", "104\n");
	expect_file(t, s, "objs_per_slab", "630\n");
	expect_file(t, s, "order", "0\n");
	expect_file(t, s, "aliases", "0\n");
	expect_file(t, s, "align", "8\n");
	expect_file(t, s, "hwcache_align", "0\n");
	expect_file(t, s, "ctor", "");
	KT_EXPECT_EQ(t, write_file(s, "min_partial", "12"), 2);
	expect_file(t, s, "min_partial", "10\n");
	KT_EXPECT_EQ(t, write_file(s, "min_partial", "2"), 1);
	expect_file(t, s, "min_partial", "5\n");
	KT_EXPECT_EQ(t, write_file(s, "remote_node_defrag_ratio", "101"), 3);
	expect_file(t, s, "remote_node_defrag_ratio", "100\n");
	KT_EXPECT_EQ(t, write_file(s, "remote_node_defrag_ratio", "50"), 2);
	expect_file(t, s, "remote_node_defrag_ratio", "50\n");
	KT_EXPECT_EQ(t, write_file(s, "order", "9"), -EINVAL);
	KT_EXPECT_EQ(t, write_file(s, "shrink", "0"), -EINVAL);
	KT_EXPECT_EQ(t, slab_attr_read(s, "alloc_calls", nullptr), -ENOSYS);

	void *objs[3];
	for (void *&o : objs)
		o = kmem_cache_alloc(s, GFP_KERNEL);
	expect_file(t, s, "cpu_slabs", "1 N0=1\n");
	// A layout flag cannot change while objects exist.
	KT_EXPECT_EQ(t, write_file(s, "poison", "1"), -EBUSY);
	KT_EXPECT_EQ(t, write_file(s, "shrink", "1"), 1);
	expect_file(t, s, "objects", "3 N0=3\n");
	expect_file(t, s, "objects_partial", "3 N0=3\n");
	expect_file(t, s, "partial", "1 N0=1\n");
	expect_file(t, s, "slabs", "1 N0=1\n");
	expect_file(t, s, "total_objects", "630 N0=630\n");
	expect_file(t, s, "cpu_slabs", "0\n");
	KT_EXPECT_EQ(t, write_file(s, "validate", "1"), 1);
	char line[160];
	slabinfo_line(s, line, sizeof(line));
	KT_EXPECT_STREQ(t, line, "ktest_files            3    630    104  630    1 : tunables    0    0    0 : "
	                         "slabdata      1      1      0\n");
	for (void *o : objs)
		kmem_cache_free(s, o);
	kmem_cache_shrink(s);
	// Empty: the free pointer moves behind the object.
	KT_EXPECT_EQ(t, write_file(s, "poison", "1"), 1);
	expect_file(t, s, "poison", "1\n");
	expect_file(t, s, "slab_size", "112\n");
	KT_EXPECT_EQ(t, write_file(s, "poison", "0"), 1);
	expect_file(t, s, "slab_size", "104\n");
	kmem_cache_destroy(s);

	// Tracing a shared cache would trace its other users: refused.
	struct kmem_cache *k128 = kmalloc_caches[7];
	int users = k128->share_count;
	struct kmem_cache *shared = kmem_cache_create("ktest_files_shared", 128, 0, 0, nullptr);
	KT_EXPECT(t, shared == k128);
	KT_EXPECT_EQ(t, write_file(k128, "trace", "1"), -EINVAL);
	KT_EXPECT_EQ(t, write_file(k128, "failslab", "1"), -EINVAL);
	char aliases[16];
	snprintf(aliases, sizeof(aliases), "%d\n", users);
	expect_file(t, k128, "aliases", aliases);
	kmem_cache_destroy(shared);

	// The directory names of mergeable caches.
	char *id = slab_unique_id(k128);
	KT_EXPECT_STREQ(t, id, ":t-0000128");
	kfree(id);
	id = slab_unique_id(kmalloc_dma_caches[9]);
	KT_EXPECT_STREQ(t, id, ":dt-0000512");
	kfree(id);
}

noinline void *alloc_at_one_site(struct kmem_cache *s)
{
	void *p = kmem_cache_alloc(s, GFP_KERNEL);
	// Not a tail call: the allocation's caller is this function.
	__asm__ __volatile__("" : : "r"(p) : "memory");
	return p;
}

void allocation_sites(struct ktest *t)
{
	struct kmem_cache *s = kmem_cache_create("ktest_sites", 64, 0, SLAB_STORE_USER, nullptr);
	KT_EXPECT(t, s != nullptr);
	if (!s)
		return;
	static char buf[PAGE_SIZE];
	KT_EXPECT_EQ(t, slab_attr_read(s, "alloc_calls", buf), 8);
	KT_EXPECT_STREQ(t, buf, "No data\n");
	// One call site for both.
	void *a = alloc_at_one_site(s), *b = alloc_at_one_site(s);
	ssize_t len = slab_attr_read(s, "alloc_calls", buf);
	KT_EXPECT(t, len > 0);
	buf[len > 0 ? len : 0] = '\0';
	if (strncmp(buf, "      2 ", 8))
		ktest_fail(t, __FILE__, __LINE__, "alloc_calls: %s", buf);
	KT_EXPECT(t, strstr(buf, "alloc_at_one_site") && strstr(buf, " age=") && strstr(buf, " pid=0"));
	kmem_cache_free(s, a);
	len = slab_attr_read(s, "free_calls", buf);
	buf[len > 0 ? len : 0] = '\0';
	// The live object was never freed: an empty free record.
	KT_EXPECT(t, !strncmp(buf, "      1 <not-available> age=", 28));
	kmem_cache_free(s, b);
	kmem_cache_destroy(s);
}

} // namespace

KTEST_SUITE(slab, "slab",
	KTEST_CASE(kmalloc_size_classes),
	KTEST_CASE(zero_size_and_large_blocks),
	KTEST_CASE(krealloc_keeps_or_moves),
	KTEST_CASE(constructors_and_alignment),
	KTEST_CASE(compatible_caches_merge),
	KTEST_CASE(zeroing_covers_the_object_only),
	KTEST_CASE(many_slabs_fill_and_drain),
	KTEST_CASE(bulk_allocation),
	KTEST_CASE(destroy_with_objects_left),
	KTEST_CASE(sysfs_files_and_slabinfo),
	KTEST_CASE(allocation_sites));
