// Slab debugging on the running kernel: the "slub_debug" option, the debug
// layout, and each check catching its fault with its report text and its
// repair (a write past an object, a write into a freed object, a double
// free, a corrupt free pointer, damage found only by validation), the
// tracking records and the trace lines.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/slab.h>
#include <zorva/init.h>
#include <zorva/string.h>
#include <zorva/sprintf.h>
#include "../../mm/slab.h"

namespace {

const char kRule[] = "=============================================================================\n";

bool log_has(const char *fmt, ...) __printf(1, 2);
bool log_has(const char *fmt, ...)
{
	char line[200];
	va_list args;
	va_start(args, fmt);
	vsnprintf(line, sizeof(line), fmt, args);
	va_end(args);
	return ktest_log::contains(line);
}

int (*slub_debug_option())(char *)
{
	for (const struct boot_option *p = __setup_start; p < __setup_end; p++)
		if (!p->early && !strcmp(p->text, "slub_debug"))
			return p->handler;
	return nullptr;
}

// The suite boots with "slub_debug=FZPU,ktest_dbg" (tests/kernel/suites.cmake).
void boot_option_applies(struct ktest *t)
{
	KT_EXPECT_EQ(t, slub_debug, SLAB_SANITY_CHECKS | SLAB_RED_ZONE | SLAB_POISON | SLAB_STORE_USER);
	KT_EXPECT(t, slub_debug_only_prefix && !strcmp(slub_debug_only_prefix, "ktest_dbg"));
	struct kmem_cache *dbg = kmem_cache_create("ktest_dbg_cache", 48, 0, 0, nullptr);
	struct kmem_cache *plain = kmem_cache_create("ktest_plain", 48, 0, SLAB_NO_LEAK_TRACE, nullptr);
	KT_EXPECT(t, dbg && plain);
	if (dbg)
		KT_EXPECT_EQ(t, dbg->flags & SLAB_DEBUG_FLAGS, slub_debug);
	if (plain)
		KT_EXPECT_EQ(t, plain->flags & SLAB_DEBUG_FLAGS, 0);
	kmem_cache_destroy(dbg);
	kmem_cache_destroy(plain);
	KT_EXPECT_EQ(t, kmalloc_caches[7]->flags & SLAB_DEBUG_FLAGS, 0);
}

void option_syntax(struct ktest *t)
{
	int (*handler)(char *) = slub_debug_option();
	KT_EXPECT(t, handler != nullptr);
	if (!handler)
		return;
	static const struct {
		const char *value;
		unsigned long flags;
		const char *prefix;
		bool keep_order;
	} cases[] = {
		{"", SLAB_DEBUG_DEFAULT, nullptr, false},
		{"=", SLAB_DEBUG_DEFAULT, nullptr, false},
		{"=,", SLAB_DEBUG_DEFAULT, "", false},
		{"=-", 0, nullptr, false},
		{"=-FZ", 0, nullptr, false},
		{"=FZ,kmalloc-", SLAB_SANITY_CHECKS | SLAB_RED_ZONE, "kmalloc-", false},
		{"=fpuTa", SLAB_SANITY_CHECKS | SLAB_POISON | SLAB_STORE_USER | SLAB_TRACE | SLAB_FAILSLAB,
		 nullptr, false},
		{"=o,ktest,x", 0, "ktest,x", true},
	};
	unsigned long saved = slub_debug;
	const char *saved_prefix = slub_debug_only_prefix;
	bool saved_keep = slub_debug_keep_order;
	for (const auto &c : cases) {
		char buf[32];
		strscpy(buf, c.value, sizeof(buf));
		slub_debug_only_prefix = nullptr;
		slub_debug_keep_order = false;
		KT_EXPECT_EQ(t, handler(buf), 1);
		KT_EXPECT_EQ(t, slub_debug, c.flags);
		KT_EXPECT(t, c.prefix ? slub_debug_only_prefix && !strcmp(slub_debug_only_prefix, c.prefix)
		                      : !slub_debug_only_prefix);
		KT_EXPECT_EQ(t, slub_debug_keep_order, c.keep_order);
	}
	// A prefix chooses the caches by name.
	KT_EXPECT_EQ(t, slub_debug_flags_for(64, 0, "ktest,xyz", nullptr), 0);
	KT_EXPECT_EQ(t, slub_debug_flags_for(64, SLAB_HWCACHE_ALIGN, nullptr, nullptr), SLAB_HWCACHE_ALIGN);

	char unknown[] = "=x";
	ktest_log::start();
	handler(unknown);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("slub_debug option 'x' unknown. skipped\n"));
	KT_EXPECT_EQ(t, slub_debug, 0);

	slub_debug = saved;
	slub_debug_only_prefix = saved_prefix;
	slub_debug_keep_order = saved_keep;
}

void debug_layout(struct ktest *t)
{
	struct kmem_cache *a = kmem_cache_create("ktest_layout_zu", 64, 0, SLAB_RED_ZONE | SLAB_STORE_USER, nullptr);
	struct kmem_cache *b =
		kmem_cache_create("ktest_layout_zup", 64, 0, SLAB_RED_ZONE | SLAB_STORE_USER | SLAB_POISON, nullptr);
	KT_EXPECT(t, a && b);
	if (!a || !b)
		return;
	KT_EXPECT_EQ(t, a->meta_offset, 72);
	KT_EXPECT_EQ(t, a->offset, 0);
	KT_EXPECT_EQ(t, a->size, 392);
	KT_EXPECT_EQ(t, b->offset, 72);
	KT_EXPECT_EQ(t, b->size, 400);
	// Debug caches keep no lock-free slab updates with store_user.
	KT_EXPECT(t, !(a->flags & SLAB_CMPXCHG_DOUBLE) && a->cpu_partial == 0);
	kmem_cache_destroy(a);
	kmem_cache_destroy(b);

	// "o": a cache whose metadata would raise the order loses it.
	bool saved = slub_debug_keep_order;
	slub_debug_keep_order = true;
	struct kmem_cache *big =
		kmem_cache_create("ktest_layout_o", 65536, 0, SLAB_RED_ZONE | SLAB_STORE_USER | SLAB_POISON, nullptr);
	slub_debug_keep_order = saved;
	KT_EXPECT(t, big != nullptr);
	if (big) {
		KT_EXPECT(t, !(big->flags & (SLAB_RED_ZONE | SLAB_STORE_USER | SLAB_POISON)));
		KT_EXPECT_EQ(t, big->size, 65536);
		kmem_cache_destroy(big);
	}
}

void write_past_an_object(struct ktest *t)
{
	struct kmem_cache *s = kmem_cache_create("ktest_redzone", 100, 0, SLAB_SANITY_CHECKS | SLAB_RED_ZONE, nullptr);
	KT_EXPECT(t, s != nullptr);
	if (!s)
		return;
	u8 *p = (u8 *)kmem_cache_alloc(s, GFP_KERNEL);
	KT_EXPECT(t, p != nullptr);
	if (!p)
		return;
	struct page *page = slab_virt_to_head_page(p);
	unsigned int inuse = page_slab_inuse(page);
	p[100] = 0x42;
	ktest_log::start();
	kmem_cache_free(s, p);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains(kRule));
	KT_EXPECT(t, ktest_log::contains("BUG ktest_redzone ("));
	KT_EXPECT(t, ktest_log::contains("): Redzone overwritten\n"));
	KT_EXPECT(t, log_has("INFO: 0x%p-0x%p. First byte 0x42 instead of 0xcc\n", p + 100, p + 100));
	KT_EXPECT(t, log_has("INFO: Object 0x%p @offset=", p));
	KT_EXPECT(t, ktest_log::contains("Object "));
	KT_EXPECT(t, log_has("FIX ktest_redzone: Restoring 0x%p-0x%p=0xcc\n", p + 100, p + 100));
	KT_EXPECT(t, log_has("FIX ktest_redzone: Object at 0x%p not freed\n", p));
	KT_EXPECT(t, ktest_log::in_order("Redzone overwritten", "FIX ktest_redzone: Restoring"));
	// The object stays allocated; its red zone is whole again.
	KT_EXPECT_EQ(t, page_slab_inuse(page), inuse);
	KT_EXPECT_EQ(t, p[100], 0xcc);
	ktest_log::start();
	kmem_cache_free(s, p);
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("BUG ktest_redzone"));
	KT_EXPECT_EQ(t, page_slab_inuse(page), inuse - 1);
	kmem_cache_destroy(s);
}

void use_after_free(struct ktest *t)
{
	struct kmem_cache *s = kmem_cache_create("ktest_poison", 200, 0, SLAB_SANITY_CHECKS | SLAB_POISON, nullptr);
	KT_EXPECT(t, s != nullptr);
	if (!s)
		return;
	u8 *p = (u8 *)kmem_cache_alloc(s, GFP_KERNEL);
	KT_EXPECT(t, p != nullptr);
	if (!p)
		return;
	kmem_cache_free(s, p);
	// Free objects carry the poison: 0x6b, and 0xa5 in the last byte.
	KT_EXPECT(t, memchr_inv(p, 0x6b, 199) == nullptr && p[199] == 0xa5);
	p[10] = 0x11;
	p[11] = 0x11;
	ktest_log::start();
	u8 *q = (u8 *)kmem_cache_alloc(s, GFP_KERNEL);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("): Poison overwritten\n"));
	KT_EXPECT(t, log_has("INFO: 0x%p-0x%p. First byte 0x11 instead of 0x6b\n", p + 10, p + 11));
	KT_EXPECT(t, log_has("FIX ktest_poison: Restoring 0x%p-0x%p=0x6b\n", p + 10, p + 11));
	KT_EXPECT(t, ktest_log::contains("FIX ktest_poison: Marking all objects used\n"));
	// The allocation goes on with another slab.
	KT_EXPECT(t, q != nullptr && q != p);
	kmem_cache_free(s, q);

	// The end marker is checked too.
	u8 *r = (u8 *)kmem_cache_alloc(s, GFP_KERNEL);
	KT_EXPECT(t, r != nullptr);
	if (!r)
		return;
	kmem_cache_free(s, r);
	r[199] = 0;
	ktest_log::start();
	q = (u8 *)kmem_cache_alloc(s, GFP_KERNEL);
	ktest_log::stop();
	KT_EXPECT(t, log_has("INFO: 0x%p-0x%p. First byte 0x0 instead of 0xa5\n", r + 199, r + 199));
	kmem_cache_free(s, q);
}

void double_free(struct ktest *t)
{
	struct kmem_cache *s =
		kmem_cache_create("ktest_double", 128, 0, SLAB_SANITY_CHECKS | SLAB_STORE_USER, nullptr);
	KT_EXPECT(t, s != nullptr);
	if (!s)
		return;
	void *p = kmem_cache_alloc(s, GFP_KERNEL);
	void *keep = kmem_cache_alloc(s, GFP_KERNEL);
	KT_EXPECT(t, p && keep);
	if (!p || !keep)
		return;
	struct page *page = slab_virt_to_head_page(p);
	kmem_cache_free(s, p);
	unsigned int inuse = page_slab_inuse(page);
	ktest_log::start();
	kmem_cache_free(s, p);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("): Object already free\n"));
	KT_EXPECT(t, log_has("FIX ktest_double: Object at 0x%p not freed\n", p));
	// The tracking records name who allocated and freed it.
	KT_EXPECT(t, ktest_log::contains("INFO: Allocated in "));
	KT_EXPECT(t, ktest_log::contains("INFO: Freed in "));
	KT_EXPECT_EQ(t, page_slab_inuse(page), inuse);
	kmem_cache_free(s, keep);
	kmem_cache_destroy(s);
}

void corrupt_free_pointer(struct ktest *t)
{
	struct kmem_cache *s = kmem_cache_create("ktest_fp", 96, 0, SLAB_SANITY_CHECKS | SLAB_POISON, nullptr);
	KT_EXPECT(t, s != nullptr);
	if (!s)
		return;
	// With poison the free pointer lies behind the object.
	KT_EXPECT_EQ(t, s->offset, 96);
	u8 *a = (u8 *)kmem_cache_alloc(s, GFP_KERNEL);
	KT_EXPECT(t, a != nullptr);
	if (!a)
		return;
	kmem_cache_free(s, a);
	*(unsigned long *)(a + s->offset) = 0x1234;
	ktest_log::start();
	void *b = kmem_cache_alloc(s, GFP_KERNEL);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("): Freepointer corrupt\n"));
	KT_EXPECT(t, log_has("INFO: Object 0x%p @offset=", a));
	KT_EXPECT(t, ktest_log::contains("FIX ktest_fp: Marking all objects used\n"));
	KT_EXPECT(t, b != nullptr && b != a);
	kmem_cache_free(s, b);
}

// Red zones and poison without the consistency checks: the patterns are
// written, and validation finds the damage.
void damage_found_by_validation(struct ktest *t)
{
	struct kmem_cache *s = kmem_cache_create("ktest_validate", 40, 0, SLAB_RED_ZONE, nullptr);
	KT_EXPECT(t, s != nullptr);
	if (!s)
		return;
	u8 *p = (u8 *)kmem_cache_alloc(s, GFP_KERNEL);
	KT_EXPECT(t, p != nullptr);
	if (!p)
		return;
	void *other = kmem_cache_alloc(s, GFP_KERNEL);
	p[-1] = 0x77;
	// The allocation path of this cache checks nothing.
	ktest_log::start();
	kmem_cache_free(s, other);
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("BUG ktest_validate"));
	ktest_log::start();
	KT_EXPECT(t, slab_validate_cache(s) >= 1);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("): Redzone overwritten\n"));
	KT_EXPECT(t, log_has("INFO: 0x%p-0x%p. First byte 0x77 instead of 0xcc\n", p - 1, p - 1));
	// Repaired: the next validation is clean.
	ktest_log::start();
	slab_validate_cache(s);
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("overwritten"));
	kmem_cache_free(s, p);
	kmem_cache_destroy(s);
}

void trace_lines(struct ktest *t)
{
	struct kmem_cache *s = kmem_cache_create("ktest_trace", 32, 0, SLAB_TRACE, nullptr);
	KT_EXPECT(t, s != nullptr);
	if (!s)
		return;
	ktest_log::start();
	void *p = kmem_cache_alloc(s, GFP_KERNEL);
	kmem_cache_free(s, p);
	ktest_log::stop();
	KT_EXPECT(t, log_has("TRACE ktest_trace alloc 0x%p inuse=", p));
	KT_EXPECT(t, log_has("TRACE ktest_trace free 0x%p inuse=", p));
	kmem_cache_destroy(s);
}

} // namespace

KTEST_SUITE(slub_debug, "slub_debug",
	KTEST_CASE(boot_option_applies),
	KTEST_CASE(option_syntax),
	KTEST_CASE(debug_layout),
	KTEST_CASE(write_past_an_object),
	KTEST_CASE(use_after_free),
	KTEST_CASE(double_free),
	KTEST_CASE(corrupt_free_pointer),
	KTEST_CASE(damage_found_by_validation),
	KTEST_CASE(trace_lines));
