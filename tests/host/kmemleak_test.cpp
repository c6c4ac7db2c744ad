// The leak detector on the host: the object tree, the scan (roots, gray
// propagation, excess references, the checksum pass and the age limit), the
// colours and scan areas, partial frees, the early log and its replay, and
// the file's commands. The roots are a test array; blocks are host memory.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "support/host_services.h"
#include "support/host_shims.h"
#include "support/host_support.h"
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/gfp.h>
#include <zorva/jiffies.h>
#include <zorva/stacktrace.h>
#include <zorva/kmemleak.h>
#include <zorva/vmalloc.h>
#include "../../mm/kmemleak_internal.h"

namespace {

// What the scan's roots hold.
std::vector<void *> roots(8);
int early_log_releases;

} // namespace

extern "C" {
void kmemleak_scan_roots(void) { kmemleak_scan_block(roots.data(), roots.data() + roots.size(), nullptr); }
void kmemleak_early_log_release(void) { early_log_releases++; }
void save_stack_trace(struct trace_buffer *trace)
{
	if (trace->max_entries)
		trace->entries[trace->nr_entries++] = 0x1234;
}
int signal_pending(struct task_struct *) { return 0; }
bool kthread_should_stop(void) { return false; }
struct task_struct *kthread_create_on_node(int (*)(void *), void *, int, const char *, ...)
{
	return (struct task_struct *)ERR_PTR(-ENOMEM);
}
int kthread_stop(struct task_struct *) { return 0; }
void set_user_nice(struct task_struct *, long) {}
long schedule_timeout(long) { return 0; }
void synchronize_sched(void) {}
unsigned long __msecs_to_jiffies(const unsigned int m) { return m / 10; }
int _kstrtoul(const char *s, unsigned int base, unsigned long *res)
{
	char *end;
	*res = strtoul(s, &end, base);
	return end == s || (*end && *end != '\n') ? -EINVAL : 0;
}
}

namespace {

class Kmemleak : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		// An early annotation before set-up, then the detector turned on.
		static char early_block[64];
		kmemleak_alloc(early_block, sizeof(early_block), 1, GFP_KERNEL);
		kmemleak_alloc(nullptr, 8, 1, GFP_KERNEL);
		char on[] = "on";
		ASSERT_EQ(kmemleak_boot_option(on), 0);
		kmemleak_boot_setup();
		ASSERT_EQ(kmemleak_enabled, 1);
		early = early_block;
	}
	void SetUp() override
	{
		host_log().clear();
		std::fill(roots.begin(), roots.end(), nullptr);
		kmemleak_min_age = 0;
		jiffies = 1000;
	}
	void TearDown() override
	{
		for (void *b : blocks) {
			kmemleak_free(b);
			free(b);
		}
		blocks.clear();
		host_rcu_flush();
	}
	void *block(size_t size, int min_count = 1)
	{
		void *p = calloc(1, size);
		blocks.push_back(p);
		kmemleak_alloc(p, size, min_count, GFP_KERNEL);
		return p;
	}
	static bool reported(void *p)
	{
		struct kmemleak_object *o = kmemleak_object_get((unsigned long)p, false);
		if (!o)
			return false;
		bool r = (o->flags & OBJECT_REPORTED) && kmemleak_object_unreferenced(o);
		kmemleak_object_put(o);
		return r;
	}
	static int scan() { return kmemleak_full_scan(); }
	static void *early;
	std::vector<void *> blocks;
};
void *Kmemleak::early;

TEST_F(Kmemleak, EarlyLogIsReplayed)
{
	struct kmemleak_object *o = kmemleak_object_get((unsigned long)early, false);
	ASSERT_NE(o, nullptr);
	EXPECT_EQ(o->size, 64u);
	EXPECT_EQ(o->trace_len, 1u);
	kmemleak_object_put(o);
	EXPECT_EQ(early_log_releases, 1);
	kmemleak_free(early);
}

TEST_F(Kmemleak, UnreferencedBlocksAreReportedReachableOnesAreNot)
{
	void *leaked = block(128);
	void *held = block(128);
	void *chained = block(64);
	roots[0] = held;
	*(void **)held = (char *)chained + 8;  // a pointer inside counts
	memset(leaked, 0x11, 128);

	// The first scan sees the contents change (from the all-zero
	// checksum): nothing is reported yet.
	EXPECT_EQ(scan(), 0);
	EXPECT_EQ(scan(), 1);
	EXPECT_TRUE(reported(leaked));
	EXPECT_FALSE(reported(held));
	EXPECT_FALSE(reported(chained));
	EXPECT_NE(host_log().find("kmemleak: 1 new suspected memory leaks (see /sys/kernel/debug/kmemleak)"),
	          std::string::npos);
	// Reported once only.
	EXPECT_EQ(scan(), 0);

	// Freed blocks are forgotten.
	kmemleak_free(leaked);
	EXPECT_EQ(kmemleak_object_get((unsigned long)leaked, false), nullptr);
}

TEST_F(Kmemleak, YoungBlocksWaitForTheMinimumAge)
{
	kmemleak_min_age = 500;
	void *young = block(32);
	scan();
	EXPECT_EQ(scan(), 0);
	jiffies += 500;
	EXPECT_EQ(scan(), 1);
	EXPECT_TRUE(reported(young));
}

// A changed block is not reported by the scan that sees the change.
TEST_F(Kmemleak, ChangedContentsDelayTheReport)
{
	void *b = block(32);
	memset(b, 0x33, 32);
	EXPECT_EQ(scan(), 0);
	memset(b, 0x5a, 8);
	EXPECT_EQ(scan(), 0);
	EXPECT_EQ(scan(), 1);
	// A block of zeros never changed: reported by its first scan.
	void *zeros = block(32);
	EXPECT_EQ(scan(), 1);
	EXPECT_TRUE(reported(zeros));
}

// A vmalloc block needs two references; a reference to its area record
// found after the record is gray counts for the block too.
TEST_F(Kmemleak, VmallocBlocksNeedTwoReferences)
{
	auto record = (struct vm_kernel_area *)block(sizeof(struct vm_kernel_area));
	void *area = calloc(1, 256);
	record->addr = area;
	kmemleak_vmalloc(record, 256, GFP_KERNEL);

	roots[0] = record;  // the record alone: one reference
	scan();
	scan();
	EXPECT_TRUE(reported(area));

	kmemleak_free(area);
	kmemleak_vmalloc(record, 256, GFP_KERNEL);
	roots[1] = record;  // a second reference to the record
	scan();
	EXPECT_EQ(scan(), 0);
	EXPECT_FALSE(reported(area));

	kmemleak_free(area);
	kmemleak_vmalloc(record, 256, GFP_KERNEL);
	roots[1] = area;  // or one straight to the block
	scan();
	EXPECT_EQ(scan(), 0);
	kmemleak_free(area);
	free(area);
}

TEST_F(Kmemleak, ColoursAndScanAreas)
{
	void *gray = block(64);
	void *black = block(64);
	void *only_from_black = block(64);
	void *area_holder = block(256);
	void *in_area = block(16);
	void *outside_area = block(16);
	kmemleak_not_leak(gray);
	kmemleak_ignore(black);
	*(void **)black = only_from_black;  // black blocks are not scanned
	roots[0] = area_holder;
	((void **)area_holder)[2] = in_area;        // inside [16, 32)
	((void **)area_holder)[8] = outside_area;   // outside
	kmemleak_scan_area((char *)area_holder + 16, 16, GFP_KERNEL);

	scan();
	scan();
	EXPECT_FALSE(reported(gray));
	EXPECT_FALSE(reported(black));
	EXPECT_TRUE(reported(only_from_black));
	EXPECT_FALSE(reported(in_area));
	EXPECT_TRUE(reported(outside_area));

	// Unknown blocks: a warning each, nothing changes.
	char stranger[8];
	kmemleak_not_leak(stranger);
	kmemleak_no_scan(stranger);
	kmemleak_scan_area(stranger, 8, GFP_KERNEL);
	EXPECT_NE(host_log().find("Trying to color unknown object at 0x"), std::string::npos);
	EXPECT_NE(host_log().find(" as Grey"), std::string::npos);
	EXPECT_NE(host_log().find("Not scanning unknown object at 0x"), std::string::npos);
	EXPECT_NE(host_log().find("Adding scan area to unknown object at 0x"), std::string::npos);
	// An area past the end of the block is refused.
	kmemleak_scan_area((char *)area_holder + 250, 16, GFP_KERNEL);
	EXPECT_NE(host_log().find("Scan area larger than object 0x"), std::string::npos);
}

TEST_F(Kmemleak, PartialFreeKeepsBothEnds)
{
	char *b = (char *)block(300);
	kmemleak_free_part(b + 100, 50);
	struct kmemleak_object *head = kmemleak_object_get((unsigned long)b, false);
	struct kmemleak_object *tail = kmemleak_object_get((unsigned long)(b + 150), false);
	ASSERT_TRUE(head && tail);
	EXPECT_EQ(head->size, 100u);
	EXPECT_EQ(tail->size, 150u);
	EXPECT_EQ(kmemleak_object_get((unsigned long)(b + 120), true), nullptr);
	kmemleak_object_put(head);
	kmemleak_object_put(tail);
	kmemleak_free(b + 150);
}

TEST_F(Kmemleak, CommandsClearScanAndDump)
{
	void *old_leak = block(32);
	scan();
	scan();
	ASSERT_TRUE(reported(old_leak));
	EXPECT_EQ(kmemleak_command("clear"), 0);
	EXPECT_FALSE(reported(old_leak));
	EXPECT_EQ(kmemleak_found_leaks, 0);

	// Only leaks found after the clear are reported again.
	void *new_leak = block(32);
	EXPECT_EQ(kmemleak_command("scan"), 0);
	EXPECT_EQ(kmemleak_command("scan"), 0);
	EXPECT_TRUE(reported(new_leak));
	EXPECT_FALSE(reported(old_leak));

	// The file lists what is reported.
	struct seq_file seq = {"", 1 << 20};
	long long pos = 0;
	for (void *v = kmemleak_seq_ops.start(&seq, &pos); v; v = kmemleak_seq_ops.next(&seq, v, &pos))
		kmemleak_seq_ops.show(&seq, v);
	kmemleak_seq_ops.stop(&seq, nullptr);
	char want[64];
	snprintf(want, sizeof(want), "unreferenced object 0x%08lx (size 32):\n", (unsigned long)new_leak);
	EXPECT_NE(seq.out.find(want), std::string::npos);
	EXPECT_NE(seq.out.find("  hex dump (first 32 bytes):\n"), std::string::npos);
	EXPECT_EQ(seq.out.find("unreferenced object", seq.out.find(want) + 1), std::string::npos);

	char dump[40];
	snprintf(dump, sizeof(dump), "dump=0x%lx", (unsigned long)new_leak);
	EXPECT_EQ(kmemleak_command(dump), 0);
	EXPECT_NE(host_log().find("kmemleak: Object 0x"), std::string::npos);
	EXPECT_EQ(kmemleak_command("dump=0x10"), -EINVAL);
	EXPECT_NE(host_log().find("kmemleak: Unknown object at 0x00000010"), std::string::npos);
	EXPECT_EQ(kmemleak_command("dump=zz"), -EINVAL);
	EXPECT_EQ(kmemleak_command("stack=off"), 0);
	EXPECT_EQ(kmemleak_stack_scan, 0);
	EXPECT_EQ(kmemleak_command("stack=on"), 0);
	EXPECT_EQ(kmemleak_command("scan=0"), 0);
	EXPECT_EQ(kmemleak_command("scan=on"), 0);
	EXPECT_NE(host_log().find("kmemleak: Failed to create the scan thread"), std::string::npos);
	EXPECT_EQ(kmemleak_command("bogus"), -EINVAL);
}

// Runs last (the detector stays off): an overlapping block turns it off;
// afterwards only "clear" is accepted, and it frees everything.
TEST_F(Kmemleak, ZzOverlapTurnsTheDetectorOff)
{
	char *b = (char *)block(64);
	kmemleak_alloc(b + 32, 64, 1, GFP_KERNEL);
	EXPECT_NE(host_log().find("kmemleak: Cannot insert 0x"), std::string::npos);
	EXPECT_NE(host_log().find("(overlaps existing)"), std::string::npos);
	EXPECT_NE(host_log().find("kmemleak: Kernel memory leak detector disabled"), std::string::npos);
	EXPECT_EQ(kmemleak_enabled, 0);

	host_log().clear();
	EXPECT_EQ(kmemleak_command("off"), -EBUSY);
	EXPECT_EQ(host_log(), "");
	EXPECT_EQ(kmemleak_command("scan"), -EBUSY);
	EXPECT_EQ(kmemleak_command("clear"), 0);
	EXPECT_TRUE(list_empty(&kmemleak_object_list));
	// Annotations are now only flag tests.
	kmemleak_alloc(b, 64, 1, GFP_KERNEL);
	EXPECT_TRUE(list_empty(&kmemleak_object_list));
}

} // namespace
