// Alternative instruction patching on a table of the test's own, patched in
// place as a module's is: an entry whose capability is off stays as it was
// and prints nothing; a replacement's instructions are moved with their
// targets kept (a branch into kernel text re-encoded, a branch within the
// replacement kept, an ADRP addressing the same page); a callback entry
// writes the sequence itself. The kernel image's own sites are checked by
// the boot suite once the patcher ran.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/printk.h>
#include <asm/alternative.h>
#include <asm/cpufeature.h>
#include <asm/insn.h>

namespace {

// A capability number that is never set by detection.
constexpr u16 kTestCap = 21;
constexpr u32 kNop = 0xd503201f;
constexpr u32 kMovX0_1 = 0xd2800020;	// mov x0, #1
constexpr u32 kMovX0_2 = 0xd2800040;	// mov x0, #2
constexpr u32 kAdrpX1 = 0x90000001;	// adrp x1, . (offset 0)

// Default sequences and replacements, pages apart, in writable data.
struct alignas(SZ_64K) text_area {
	u32 orig[1024];
	u32 repl[3 * 1024 + 128];
};
text_area area;
struct alt_entry table[2];

void make_entry(struct alt_entry *e, const u32 *orig, const void *repl, u16 feature, u8 orig_len,
                u8 alt_len)
{
	e->orig_offset = (s32)((const char *)orig - (const char *)&e->orig_offset);
	e->alt_offset = (s32)((const char *)repl - (const char *)&e->alt_offset);
	e->feature = feature;
	e->orig_len = orig_len;
	e->alt_len = alt_len;
}

// Sets the test capability for the duration.
class test_cap_on {
public:
	test_cap_on() { __atomic_fetch_or(&cpu_hwcaps[0], 1UL << kTestCap, __ATOMIC_RELAXED); }
	~test_cap_on() { __atomic_fetch_and(&cpu_hwcaps[0], ~(1UL << kTestCap), __ATOMIC_RELAXED); }
};

void capability_off_leaves_the_default(struct ktest *t)
{
	KT_EXPECT(t, !cpus_have_cap(kTestCap));
	area.orig[0] = kNop;
	area.repl[0] = kMovX0_1;
	make_entry(&table[0], &area.orig[0], &area.repl[0], kTestCap, 4, 4);

	ktest_log::start();
	arm64_apply_module_alternatives(table, sizeof(table[0]));
	ktest_log::stop();
	KT_EXPECT_EQ(t, area.orig[0], kNop);
	KT_EXPECT(t, !ktest_log::contains("alternatives:"));
}

void replacement_keeps_its_targets(struct ktest *t)
{
	test_cap_on on;
	u32 *orig = &area.orig[16];
	u32 *repl = &area.repl[3 * 1024 + 8];	// three pages and a bit further on
	unsigned long target = (unsigned long)&printk;

	for (int i = 0; i < 4; i++)
		orig[i] = kNop;
	repl[0] = kMovX0_2;
	repl[1] = aarch64_insn_gen_branch_imm((unsigned long)&repl[1], target,
	                                      AARCH64_INSN_BRANCH_NOLINK);
	// A branch past the replacement's last instruction stays inside it.
	repl[2] = aarch64_insn_gen_branch_imm((unsigned long)&repl[2], (unsigned long)&repl[4],
	                                      AARCH64_INSN_BRANCH_NOLINK);
	repl[3] = arm64_insn_adrp_set_offset(kAdrpX1, 2 * SZ_4K);
	make_entry(&table[0], orig, repl, kTestCap, 16, 16);

	arm64_apply_module_alternatives(table, sizeof(table[0]));

	KT_EXPECT_EQ(t, orig[0], kMovX0_2);
	KT_EXPECT(t, arm64_insn_is_b(orig[1]));
	KT_EXPECT_EQ(t, (unsigned long)&orig[1] + arm64_insn_get_branch_offset(orig[1]), target);
	KT_EXPECT_EQ(t, orig[2], repl[2]);
	KT_EXPECT(t, arm64_insn_is_adrp(orig[3]));
	unsigned long want_page = ((unsigned long)&repl[3] & ~0xfffUL) + 2 * SZ_4K;
	KT_EXPECT_EQ(t, ((unsigned long)&orig[3] & ~0xfffUL) + arm64_insn_adrp_get_offset(orig[3]),
	             want_page);
}

int callback_calls;
__le32 *callback_orig, *callback_write;
int callback_count;

void test_callback(struct alt_entry *, __le32 *orig, __le32 *write, int count)
{
	callback_calls++;
	callback_orig = orig;
	callback_write = write;
	callback_count = count;
	for (int i = 0; i < count; i++)
		write[i] = (__le32)kMovX0_1;
}

void callback_writes_the_sequence(struct ktest *t)
{
	u32 *orig = &area.orig[64];
	orig[0] = orig[1] = kNop;
	make_entry(&table[0], orig, (const void *)test_callback, ALT_CALLBACK_FEATURE, 8, 0);
	// An entry of an unset capability after it changes nothing.
	area.orig[80] = kNop;
	make_entry(&table[1], &area.orig[80], &area.repl[80], kTestCap, 4, 4);
	area.repl[80] = kMovX0_2;

	callback_calls = 0;
	arm64_apply_module_alternatives(table, sizeof(table));
	KT_EXPECT_EQ(t, callback_calls, 1);
	KT_EXPECT(t, callback_orig == (__le32 *)orig && callback_write == (__le32 *)orig);
	KT_EXPECT_EQ(t, callback_count, 2);
	KT_EXPECT_EQ(t, orig[0], kMovX0_1);
	KT_EXPECT_EQ(t, orig[1], kMovX0_1);
	KT_EXPECT_EQ(t, area.orig[80], kNop);
}

// The kernel image's table is well formed: every entry names a capability
// or the callback number, the lengths are whole instructions, and a
// replacement is as long as its default.
void kernel_table_is_well_formed(struct ktest *t)
{
	int entries = 0;
	for (struct alt_entry *e = __alt_instructions; e < __alt_instructions_end; e++, entries++) {
		bool ok = e->feature <= ALT_CALLBACK_FEATURE && e->orig_len && !(e->orig_len % 4) &&
		          (e->feature == ALT_CALLBACK_FEATURE ? e->alt_len == 0 : e->alt_len == e->orig_len);
		if (!ok)
			ktest_fail(t, __FILE__, __LINE__, "entry %d: feature %u lengths %u/%u", entries,
			           e->feature, e->orig_len, e->alt_len);
	}
	KT_EXPECT(t, entries > 0);
}

} // namespace

KTEST_SUITE(alternative, "alternative",
	KTEST_CASE(capability_off_leaves_the_default),
	KTEST_CASE(replacement_keeps_its_targets),
	KTEST_CASE(callback_writes_the_sequence),
	KTEST_CASE(kernel_table_is_well_formed));
