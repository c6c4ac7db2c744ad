// The architecture set-up: the MPIDR hash, the memory resources, the root
// interrupt handler and the state the set-up leaves behind.
#include "ktest.h"
#include "log_capture.h"
#include <asm/vdso.h>
#include <zorva/errno.h>
#include <zorva/clocksource.h>
#include <zorva/delay.h>
#include <zorva/config.h>
#include <asm/irq.h>
#include <asm/sysreg.h>
#include "log_capture.h"
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/ioport.h>
#include <zorva/memblock.h>
#include <zorva/kexec.h>
#include <asm/setup.h>
#include <asm/smp.h>
#include <asm/irq.h>
#include <asm/memory.h>
#include <asm/sysreg.h>
#include <asm/pgtable.h>
#include <zorva/delay.h>


namespace {

struct hash_case {
	const char *name;
	u64 hwids[6];
	unsigned int count;
	u64 mask;
	u32 shift[4];
	u32 bits;
	bool warns;
};

const hash_case kHashCases[] = {
	// Two levels used: one bit each.
	{"two by two", {0x0, 0x1, 0x100, 0x101}, 4, 0x101, {0, 7, 14, 30}, 2, false},
	{"single cpu", {0x0}, 1, 0, {0, 8, 16, 32}, 0, false},
	// The boot CPU need not be 0; slots without a CPU do not count.
	{"boot cpu not zero", {0x3, HWID_NONE, 0x2, 0x1, 0x0}, 5, 0x3, {0, 6, 14, 30}, 2, false},
	// Levels 2 and 3 (byte 4 of the id).
	{"upper levels", {0x0, 0x10000, 0x100000000ULL, 0x100010000ULL}, 4, 0x100010000ULL,
	 {0, 8, 16, 31}, 2, false},
	// Bits 2-3 of level 1: the first set bit is skipped.
	{"sparse level 1", {0x0, 0x400, 0x800, 0xc00}, 4, 0xc00, {0, 10, 14, 30}, 2, false},
	// Eight bits for two CPUs: 256 buckets.
	{"thin spread", {0x0, 0xff}, 2, 0xff, {0, 0, 8, 24}, 8, true},
};

void mpidr_hash_table(struct ktest *t)
{
	for (const auto &c : kHashCases) {
		struct mpidr_hash h = {};
		ktest_log::start();
		arm64_mpidr_hash_compute(c.hwids, c.count, &h);
		ktest_log::stop();
		if (h.mask != c.mask || h.bits != c.bits)
			ktest_fail(t, __FILE__, __LINE__, "%s: mask %#llx bits %u", c.name, h.mask, h.bits);
		for (int l = 0; l < 4; l++)
			if (h.shift_aff[l] != c.shift[l])
				ktest_fail(t, __FILE__, __LINE__, "%s: shift %d is %u, expected %u", c.name, l,
				           h.shift_aff[l], c.shift[l]);
		if (ktest_log::contains("Large number of MPIDR hash buckets detected") != c.warns)
			ktest_fail(t, __FILE__, __LINE__, "%s: bucket warning %s", c.name,
			           c.warns ? "missing" : "printed");
	}
}

void boot_state(struct ktest *t)
{
	// One CPU described so far: no hash bits.
	KT_EXPECT_EQ(t, mpidr_hash.bits, 0);
	KT_EXPECT_EQ(t, mpidr_hash.mask, 0);
	KT_EXPECT_EQ(t, cpu_hwid_map[0], read_sysreg(mpidr_el1) & MPIDR_HWID_MASK);
	// The boot identity map is gone from TTBR0; the zero page is in its place.
	KT_EXPECT_EQ(t, read_sysreg(ttbr0_el1) & 0xffffffffffffULL, __kimg_to_phys(empty_zero_page));
	bool zero = true;
	for (size_t i = 0; i < PAGE_SIZE; i++)
		zero &= empty_zero_page[i] == 0;
	KT_EXPECT(t, zero);
}

// Booted with "lpj=0x1234".
void lpj_option(struct ktest *t)
{
	KT_EXPECT_EQ(t, lpj_preset, 0x1234);
}

// A root standing for the I/O memory tree.
struct resource make_root(void)
{
	struct resource r = {};
	r.start = 0;
	r.end = ~0ULL;
	r.name = "test mem";
	r.flags = IORESOURCE_MEM;
	return r;
}

void memory_region_resources(struct ktest *t)
{
	struct resource root = make_root();

	// Whole 64 KiB pages: the start rounds up, the end down.
	struct memblock_area ram = {0x80001000, 0x0ffff000, MEMBLOCK_NONE, 0};
	struct resource *r = arm64_request_memory_resource(&root, &ram);
	KT_EXPECT(t, r != nullptr);
	if (!r)
		return;
	KT_EXPECT_STREQ(t, r->name, "System RAM");
	KT_EXPECT_EQ(t, r->start, 0x80010000);
	KT_EXPECT_EQ(t, r->end, 0x8fffffff);
	KT_EXPECT_EQ(t, r->flags, 0x81000200);
	KT_EXPECT(t, r->parent == &root && root.child == r);
	KT_EXPECT(t, r->child == nullptr);

	struct memblock_area nomap = {0x90000000, 0x10000, MEMBLOCK_NOMAP, 0};
	struct resource *n = arm64_request_memory_resource(&root, &nomap);
	KT_EXPECT(t, n != nullptr);
	if (!n)
		return;
	KT_EXPECT_STREQ(t, n->name, "reserved");
	KT_EXPECT_EQ(t, n->flags, 0x200);
	KT_EXPECT(t, r->sibling == n);

	// A region overlapping one already claimed stays out of the tree.
	struct memblock_area overlap = {0x8fff0000, 0x20000, MEMBLOCK_NONE, 0};
	struct resource *o = arm64_request_memory_resource(&root, &overlap);
	KT_EXPECT(t, o && o->parent == nullptr);
}

void kernel_image_resources(struct ktest *t)
{
	struct resource root = make_root();
	struct resource saved_crash = crashk_res;
	u64 image = __kimg_to_phys(_text);

	// A crash-kernel range inside the region, and the kernel image.
	crashk_res.start = ALIGN(__kimg_to_phys(_end), SZ_2M);
	crashk_res.end = crashk_res.start + SZ_2M - 1;
	struct memblock_area ram = {image & ~(SZ_1G - 1), SZ_1G, MEMBLOCK_NONE, 0};
	struct resource *r = arm64_request_memory_resource(&root, &ram);
	KT_EXPECT(t, r != nullptr);
	if (r) {
		KT_EXPECT(t, kernel_code_res.parent == r);
		KT_EXPECT(t, kernel_data_res.parent == r);
		KT_EXPECT(t, crashk_res.parent == r);
		KT_EXPECT(t, r->child == &kernel_code_res && kernel_code_res.sibling == &kernel_data_res &&
		                 kernel_data_res.sibling == &crashk_res);
		KT_EXPECT_EQ(t, kernel_code_res.start, image);
		KT_EXPECT_EQ(t, kernel_code_res.flags, 0x1000200);
		KT_EXPECT_EQ(t, kernel_data_res.end, __kimg_to_phys(_end) - 1);
	}
	release_resource(&kernel_code_res);
	release_resource(&kernel_data_res);
	release_resource(&crashk_res);

	// Neither is inside a region that ends in the middle of the image, and
	// an empty crash range is left out.
	crashk_res.start = crashk_res.end = 0;
	struct resource root2 = make_root();
	struct memblock_area cut = {image & ~(SZ_1G - 1), image - (image & ~(SZ_1G - 1)) + SZ_64K,
	                              MEMBLOCK_NONE, 0};
	r = arm64_request_memory_resource(&root2, &cut);
	KT_EXPECT(t, r && r->child == nullptr);
	KT_EXPECT(t, kernel_code_res.parent == nullptr && crashk_res.parent == nullptr);
	crashk_res = saved_crash;
}

void handler_a(struct pt_regs *) {}
void handler_b(struct pt_regs *) {}

void root_irq_handler_once(struct ktest *t)
{
	auto saved = arch_irq_handler;
	arch_irq_handler = nullptr;
	arm64_set_root_irq_handler(handler_a);
	arm64_set_root_irq_handler(handler_b);
	KT_EXPECT(t, arch_irq_handler == handler_a);
	arch_irq_handler = saved;
}

} // namespace

// The start function's interrupt and time steps ran: a root handler is in
// place, and the delay loop's value came from the timer's frequency.
void irq_and_time_steps(struct ktest *t)
{
	KT_EXPECT(t, arch_irq_handler != nullptr);
	KT_EXPECT_EQ(t, lpj_from_timer, read_sysreg(cntfrq_el0) / CONFIG_HZ);
	KT_EXPECT(t, lpj_from_timer != 0);
}

// The vDSO page list: an image that is not ELF is refused; a valid one is
// measured in 64 KiB code pages plus the data page.
void vdso_page_list(struct ktest *t)
{
	static char not_elf[16] = "ZORVA";
	ktest_log::start();
	KT_EXPECT_EQ(t, arm64_vdso_setup_image(not_elf, not_elf + sizeof(not_elf)), -EINVAL);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("vDSO is not a valid ELF object!\n"));

	alignas(8) static char image[2 * 0x10000] = {0x7f, 'E', 'L', 'F'};
	ktest_log::start();
	int ret = arm64_vdso_setup_image(image, image + sizeof(image));
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("vdso: 3 pages (2 code @ "));
	// The page list needs the allocator: until it exists the set-up reports
	// the failure instead of mapping nothing.
	KT_EXPECT(t, ret == 0 || ret == -ENOMEM);
	if (ret == 0)
		KT_EXPECT(t, vdso_spec[1].pages == vdso_spec[0].pages + 1);
}

KTEST_SUITE(setup, "setup",
	KTEST_CASE(mpidr_hash_table),
	KTEST_CASE(boot_state),
	KTEST_CASE(memory_region_resources),
	KTEST_CASE(kernel_image_resources),
	KTEST_CASE(root_irq_handler_once),
	KTEST_CASE(irq_and_time_steps),
	KTEST_CASE(vdso_page_list));

// Run by its own boot, with the options on the command line.
KTEST_SUITE(setup_options, "setup_options",
	KTEST_CASE(lpj_option));
