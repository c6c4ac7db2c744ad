// Device-memory access helpers in the running kernel: the byte/word copies
// and fills at every alignment, the register-window word copies, the
// signature check, and the logical I/O ports (range registration and its
// limits, translations, the memory-mapped window over a page of RAM mapped
// at the PCI I/O window, and a host's own accessors).
#include "ktest.h"
#include "log_capture.h"
#include <zorva/errno.h>
#include <zorva/fwnode.h>
#include <zorva/gfp.h>
#include <zorva/io.h>
#include <zorva/logic_pio.h>
#include <zorva/memory_model.h>
#include <zorva/mm_types.h>
#include <zorva/mm.h>
#include <zorva/pci.h>
#include <zorva/string.h>
#include <zorva/vmalloc.h>
#include <asm/io.h>
#include <asm/memory.h>
#include <asm/pgtable.h>

namespace {

// A source of distinct bytes and a destination with guard bytes around.
void fill_pattern(u8 *p, size_t n, u8 seed)
{
	for (size_t i = 0; i < n; i++)
		p[i] = (u8)(seed + i * 7);
}

} // namespace

static void device_copies_at_every_alignment(struct ktest *t)
{
	alignas(8) u8 src[64], dst[80], want[80];
	fill_pattern(src, sizeof(src), 3);
	for (size_t doff = 0; doff < 8; doff++) {
		for (size_t soff = 0; soff < 8; soff++) {
			static const size_t lengths[] = {0, 1, 7, 8, 15, 16, 33};
			for (size_t n : lengths) {
				memset(dst, 0xee, sizeof(dst));
				memset(want, 0xee, sizeof(want));
				memcpy(want + doff, src + soff, n);
				__memcpy_fromio(dst + doff, src + soff, n);
				KT_EXPECT_MEMEQ(t, dst, want, sizeof(dst));
				memset(dst, 0xee, sizeof(dst));
				__memcpy_toio(dst + doff, src + soff, n);
				KT_EXPECT_MEMEQ(t, dst, want, sizeof(dst));
			}
		}
		memset(dst, 0xee, sizeof(dst));
		memset(want, 0xee, sizeof(want));
		memset(want + doff, 0xa5, 29);
		__memset_io(dst + doff, 0x1a5, 29); // only the low byte counts
		KT_EXPECT_MEMEQ(t, dst, want, sizeof(dst));
	}
}

static void register_copies_and_signatures(struct ktest *t)
{
	alignas(8) u32 words[5] = {1, 2, 3, 4, 5}, out[6] = {};
	__iowrite32_copy(out, words, 5);
	KT_EXPECT_MEMEQ(t, out, words, sizeof(words));
	KT_EXPECT_EQ(t, out[5], 0);
	u32 back[5] = {};
	__ioread32_copy(back, out, 4);
	KT_EXPECT_EQ(t, back[3], 4);
	KT_EXPECT_EQ(t, back[4], 0);
	alignas(8) u64 q[3] = {~0ULL, 1ULL << 40, 7}, qout[3] = {};
	__iowrite64_copy(qout, q, 3);
	KT_EXPECT_MEMEQ(t, qout, q, sizeof(q));

	const unsigned char rom[] = {0x55, 0xaa, 0x10, 0x20};
	const unsigned char sig[] = {0x55, 0xaa, 0x10};
	const unsigned char other[] = {0x55, 0xab};
	KT_EXPECT_EQ(t, check_signature(rom, sig, 3), 1);
	KT_EXPECT_EQ(t, check_signature(rom, other, 2), 0);
	KT_EXPECT_EQ(t, check_signature(rom, other, 0), 1);
}

namespace {

// A host that serves its ports itself: it records the last access.
struct fake_host {
	unsigned long addr;
	u32 value;
	size_t width;
	unsigned int count;
	int calls;
};

u32 host_in(void *data, unsigned long addr, size_t width)
{
	auto *h = (fake_host *)data;
	h->calls++, h->addr = addr, h->width = width;
	return 0x12345678u & (u32)((1ULL << (8 * width)) - 1);
}

void host_out(void *data, unsigned long addr, u32 value, size_t width)
{
	auto *h = (fake_host *)data;
	h->calls++, h->addr = addr, h->value = value, h->width = width;
}

u32 host_ins(void *data, unsigned long addr, void *buf, size_t width, unsigned int count)
{
	auto *h = (fake_host *)data;
	h->calls++, h->addr = addr, h->width = width, h->count = count;
	memset(buf, 0x3c, width * count);
	return 0;
}

void host_outs(void *data, unsigned long addr, const void *buf, size_t width, unsigned int count)
{
	auto *h = (fake_host *)data;
	h->calls++, h->addr = addr, h->width = width, h->count = count;
	h->value = *(const u8 *)buf;
}

const struct logic_pio_host_ops fake_ops = {host_in, host_out, host_ins, host_outs};

// Firmware nodes only serve as identities here.
struct fwnode_handle nodes[6];

constexpr unsigned long kWindowPhys = 0x3eff0000; // the virt machine's PCI I/O window

} // namespace

static void logical_port_ranges(struct ktest *t)
{
	KT_EXPECT_EQ(t, logic_pio_add_range(nullptr), -EINVAL);
	struct logic_pio_range empty = {};
	empty.fwnode = &nodes[5];
	KT_EXPECT_EQ(t, logic_pio_add_range(&empty), -EINVAL);

	// A memory-mapped host of 1 MiB, then one of 16 MiB, cut to 64 KiB.
	static struct logic_pio_range a, b, overlap, indirect, second_indirect;
	a = {}, b = {}, overlap = {}, indirect = {}, second_indirect = {};
	a.fwnode = &nodes[0], a.hw_start = 0x40000000, a.size = 0x100000, a.flags = LOGIC_PIO_CPU_MMIO;
	KT_EXPECT_EQ(t, logic_pio_add_range(&a), 0);
	unsigned long base = a.io_start;
	ktest_log::start();
	b.fwnode = &nodes[1], b.hw_start = 0x50000000, b.size = 0x1000000, b.flags = LOGIC_PIO_CPU_MMIO;
	KT_EXPECT_EQ(t, logic_pio_add_range(&b), 0);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("LOGIC PIO: Requested IO range too big, new size set to 64K\n"));
	KT_EXPECT_EQ(t, b.size, 0x10000);
	KT_EXPECT_EQ(t, b.io_start, base + 0x100000);
	// Overlapping CPU windows are refused; a host registered twice keeps its range.
	overlap.fwnode = &nodes[2], overlap.hw_start = 0x400ff000, overlap.size = 0x2000;
	overlap.flags = LOGIC_PIO_CPU_MMIO;
	KT_EXPECT_EQ(t, logic_pio_add_range(&overlap), -EFAULT);
	struct logic_pio_range again = a;
	again.hw_start = 0x60000000;
	KT_EXPECT_EQ(t, logic_pio_add_range(&again), 0);
	KT_EXPECT(t, logic_pio_find_by_fwnode(&nodes[0]) == &a);
	KT_EXPECT(t, logic_pio_find_by_fwnode(&nodes[2]) == nullptr);

	// Indirect hosts start at 0xffbfff; ports up to 0xffffff are theirs.
	indirect.fwnode = &nodes[3], indirect.hw_start = 0x100, indirect.size = 0x1000;
	indirect.flags = LOGIC_PIO_INDIRECT;
	KT_EXPECT_EQ(t, logic_pio_add_range(&indirect), 0);
	KT_EXPECT_EQ(t, indirect.io_start, 0xffbfff);
	second_indirect.fwnode = &nodes[4], second_indirect.size = 0x3002; // one port too many
	second_indirect.flags = LOGIC_PIO_INDIRECT;
	KT_EXPECT_EQ(t, logic_pio_add_range(&second_indirect), -E2BIG);

	// Translations.
	KT_EXPECT_EQ(t, logic_pio_to_hw_address(base + 0x10), 0x40000010);
	KT_EXPECT_EQ(t, logic_pio_from_cpu_address(0x50000020), base + 0x100020);
	KT_EXPECT_EQ(t, logic_pio_hw_to_pio(&nodes[3], 0x180, 0x10), 0xffbfff + 0x80);
	ktest_log::start();
	KT_EXPECT_EQ(t, logic_pio_hw_to_pio(&nodes[3], 0x100, 0x2000), ~0UL);
	KT_EXPECT_EQ(t, logic_pio_hw_to_pio(&nodes[0], 0x40000000, 0x10), ~0UL);
	KT_EXPECT_EQ(t, logic_pio_from_cpu_address(0x70000000), ~0UL);
	KT_EXPECT_EQ(t, logic_pio_to_hw_address(0xfff000), ~0ULL);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("LOGIC PIO: resource size 0x0000000000002000 cannot fit in IO range size 0x0000000000001000\n"));
	KT_EXPECT(t, ktest_log::contains("LOGIC PIO: IO range not found or invalid\n"));
	KT_EXPECT(t, ktest_log::contains("LOGIC PIO: addr 70000000 not registered in io_range_list\n"));
	KT_EXPECT(t, ktest_log::contains("LOGIC PIO: PIO entry token fff000 invalid\n"));
}

static void logical_port_accessors(struct ktest *t)
{
	// The indirect host registered by the case before serves its ports.
	static fake_host host;
	struct logic_pio_range *r = logic_pio_find_by_fwnode(&nodes[3]);
	if (!r) {
		KT_EXPECT(t, !"indirect host registered");
		return;
	}
	r->hostdata = &host;
	r->ops = &fake_ops;
	unsigned long port = 0xffbfff + 0x20;
	KT_EXPECT_EQ(t, logic_inw(port), 0x5678);
	KT_EXPECT_EQ(t, host.width, 2);
	KT_EXPECT_EQ(t, host.addr, port);
	logic_outl(0xdeadbeef, port);
	KT_EXPECT_EQ(t, host.value, 0xdeadbeef);
	KT_EXPECT_EQ(t, host.width, 4);
	u8 buf[6] = {9, 8, 7};
	logic_outsb(port, buf, 3);
	KT_EXPECT_EQ(t, host.count, 3);
	KT_EXPECT_EQ(t, host.value, 9);
	logic_insw(port, buf, 3);
	KT_EXPECT_EQ(t, host.count, 3);
	KT_EXPECT_EQ(t, buf[5], 0x3c);

	// Beyond the port space: reads give all ones, writes do nothing.
	int calls = host.calls;
	KT_EXPECT_EQ(t, logic_inb(0x1000000), 0xff);
	KT_EXPECT_EQ(t, logic_inl(0x1000000), 0xffffffffu);
	logic_outb(1, 0x1000000);
	KT_EXPECT_EQ(t, host.calls, calls);
	// An indirect port no host serves: reported, all ones.
	ktest_log::start();
	KT_EXPECT_EQ(t, logic_inb(0xfffff0), 0xff);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("LOGIC PIO: PIO entry token fffff0 invalid\n"));

	// Memory-mapped ports: a page of RAM stands in at the PCI I/O window.
	struct page *page = alloc_page(GFP_KERNEL | __GFP_ZERO);
	if (!page) {
		KT_EXPECT(t, !"page");
		return;
	}
	u8 *ram = (u8 *)page_address(page);
	unsigned long win = PCI_IO_START;
	KT_EXPECT_EQ(t, ioremap_map_range(win, win + PAGE_SIZE, page_to_phys(page), PROT_NORMAL), 0);
	logic_outb(0x5a, 0x10);
	logic_outw(0xbeef, 0x20);
	logic_outl(0x01020304, 0x24);
	KT_EXPECT_EQ(t, ram[0x10], 0x5a);
	KT_EXPECT_EQ(t, *(u16 *)(ram + 0x20), 0xbeef);
	KT_EXPECT_EQ(t, logic_inl(0x24), 0x01020304);
	KT_EXPECT_EQ(t, logic_inb(0x21), 0xbe);
	// The string forms repeat accesses to the one port.
	const u16 words[3] = {0x1111, 0x2222, 0x3333};
	logic_outsw(0x30, words, 3);
	KT_EXPECT_EQ(t, *(u16 *)(ram + 0x30), 0x3333);
	KT_EXPECT_EQ(t, *(u16 *)(ram + 0x32), 0);
	u32 in[2] = {};
	logic_insl(0x24, in, 2);
	KT_EXPECT_EQ(t, in[0], 0x01020304);
	KT_EXPECT_EQ(t, in[1], 0x01020304);
	unmap_kernel_range(win, PAGE_SIZE);
	__free_page(page);

	// A PCI host's window registers once and translates both ways.
	static struct fwnode_handle bridge;
	KT_EXPECT_EQ(t, pci_io_range_register(&bridge, kWindowPhys, 0), -EINVAL);
	KT_EXPECT_EQ(t, pci_io_range_register(&bridge, ~0ULL - 0xff, 0x1000), -EINVAL);
	KT_EXPECT_EQ(t, pci_io_range_register(&bridge, kWindowPhys, 0x10000), 0);
	KT_EXPECT_EQ(t, pci_io_range_register(&bridge, kWindowPhys, 0x10000), 0);
	unsigned long pio = pci_phys_to_pio(kWindowPhys + 0x100);
	KT_EXPECT(t, pio != ~0UL);
	KT_EXPECT_EQ(t, pci_pio_to_phys(pio), kWindowPhys + 0x100);
	KT_EXPECT_EQ(t, pci_pio_to_phys(0xffc000), ~0ULL);
}

KTEST_SUITE(io_access, "io_access",
	KTEST_CASE(device_copies_at_every_alignment),
	KTEST_CASE(register_copies_and_signatures),
	KTEST_CASE(logical_port_ranges),
	KTEST_CASE(logical_port_accessors));
