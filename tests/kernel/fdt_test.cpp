// The flattened device tree: verification of the blob, the early scans, the
// accessors and the flat-tree address translation, on the hand-written trees
// of tests/kernel/dts and on the tree this boot received.
#include "ktest.h"
#include "dt_blobs.h"
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/sprintf.h>
#include <zorva/console.h>
#include <asm/memory.h>

namespace {

u32 be32(const void *blob, unsigned offset)
{
	return fdt32_ld((const fdt32_t *)((const char *)blob + offset));
}

void set_be32(void *blob, unsigned offset, u32 value)
{
	fdt32_st((char *)blob + offset, value);
}

size_t count_leading(const char *s, char c)
{
	size_t n = 0;
	while (s[n] == c)
		n++;
	return n;
}

bool contains(const char *haystack, const char *needle)
{
	for (size_t n = strlen(needle); *haystack; haystack++)
		if (!strncmp(haystack, needle, n))
			return true;
	return false;
}

// ---- Verification ----

alignas(8) char header_buf[16384 + 8];

void verification_rejects_bad_headers(struct ktest *t)
{
	const size_t size = be32(ktest_dtb_scan, 4);
	struct {
		const char *what;
		unsigned shift;        // bytes the copy is moved off 8-byte alignment
		unsigned word, value;  // header word (byte offset) to overwrite, when word != ~0
		bool valid;
	} cases[] = {
		{"intact", 0, ~0U, 0, true},
		{"bad magic", 0, 0, 0xd00dfeee, false},
		{"version 1", 0, 20, 1, false},
		{"needs a newer reader", 0, 24, 18, false},
		{"total size below its blocks", 0, 4, 64, false},
		{"not 8-byte aligned", 4, ~0U, 0, false},
	};
	for (const auto &c : cases) {
		BootBlobSandbox sandbox(nullptr);
		char *blob = header_buf + c.shift;
		memcpy(blob, ktest_dtb_scan, size);
		if (c.word != ~0U)
			set_be32(blob, c.word, c.value);
		bool ok = of_fdt_verify_early(blob);
		if (ok != c.valid)
			ktest_fail(t, __FILE__, __LINE__, "%s: verified %d", c.what, ok);
		// Only a good blob becomes the boot blob.
		KT_EXPECT(t, dt_boot_blob == (c.valid ? blob : nullptr));
		if (c.valid)
			KT_EXPECT_EQ(t, of_fdt_blob_size(), size);
	}
	BootBlobSandbox sandbox(nullptr);
	KT_EXPECT(t, !of_fdt_verify_early(nullptr));
	KT_EXPECT(t, !of_fdt_boot_scan(nullptr));
}

// A failed verification must not scan: the command line stays as it was.
void boot_scan_only_after_verification(struct ktest *t)
{
	BootBlobSandbox sandbox(nullptr);
	memcpy(header_buf, ktest_dtb_scan, be32(ktest_dtb_scan, 4));
	set_be32(header_buf, 0, 0);
	strcpy(cmdline_raw, "untouched");
	KT_EXPECT(t, !of_fdt_boot_scan(header_buf));
	KT_EXPECT_STREQ(t, cmdline_raw, "untouched");

	memcpy(header_buf, ktest_dtb_scan, be32(ktest_dtb_scan, 4));
	cmdline_raw[0] = 0;
	KT_EXPECT(t, of_fdt_boot_scan(header_buf));
	KT_EXPECT(t, dt_boot_blob == header_buf);
	KT_EXPECT_STREQ(t, cmdline_raw, "console=ttyAMA0 root=/dev/vda");
	KT_EXPECT_EQ(t, dt_root_addr_cells, 1);
	KT_EXPECT_EQ(t, dt_root_size_cells, 1);
}

KTEST_SUITE(fdt_verify, "fdt.verify",
	KTEST_CASE(verification_rejects_bad_headers),
	KTEST_CASE(boot_scan_only_after_verification));

// ---- /chosen ----

enum class Edit { none, drop_bootargs, empty_bootargs, long_bootargs, wide_initrd, drop_initrd_end,
	              chosen_at_0, chosen_at_1 };

char long_args[3000];

bool apply(void *blob, Edit edit)
{
	int chosen = blob_node(blob, "/chosen");
	switch (edit) {
	case Edit::none:
		return true;
	case Edit::drop_bootargs:
		return !fdt_delprop(blob, chosen, "bootargs");
	case Edit::empty_bootargs:
		return !fdt_setprop_string(blob, chosen, "bootargs", "");
	case Edit::long_bootargs:
		memset(long_args, 'x', sizeof(long_args) - 1);
		long_args[sizeof(long_args) - 1] = 0;
		return !fdt_setprop(blob, chosen, "bootargs", long_args, sizeof(long_args));
	case Edit::wide_initrd: {
		fdt32_t start[2] = {cpu_to_fdt32(1), cpu_to_fdt32(0)};
		fdt32_t end[2] = {cpu_to_fdt32(1), cpu_to_fdt32(0x100000)};
		return !fdt_setprop(blob, chosen, "zorva,initrd-start", start, sizeof(start)) &&
		       !fdt_setprop(blob, chosen, "zorva,initrd-end", end, sizeof(end));
	}
	case Edit::drop_initrd_end:
		return !fdt_delprop(blob, chosen, "zorva,initrd-end");
	case Edit::chosen_at_0:
		return !fdt_set_name(blob, chosen, "chosen@0");
	case Edit::chosen_at_1:
		return !fdt_set_name(blob, chosen, "chosen@1");
	}
	return false;
}

void chosen_command_line_and_initrd(struct ktest *t)
{
	constexpr unsigned long kUnset = 0x5a5a;
	static char cmdline[COMMAND_LINE_SIZE];
	struct {
		Edit edit;
		const char *cmdline;       // null: the 2047 'x' of the long bootargs
		unsigned long start, end;  // kUnset: left alone
	} cases[] = {
		{Edit::none, "console=ttyAMA0 root=/dev/vda", 0x48000000, 0x48100000},
		{Edit::drop_bootargs, "console=ttyAMA0", 0x48000000, 0x48100000},
		{Edit::empty_bootargs, "console=ttyAMA0", 0x48000000, 0x48100000},
		{Edit::long_bootargs, nullptr, 0x48000000, 0x48100000},
		{Edit::wide_initrd, "console=ttyAMA0 root=/dev/vda", 0x100000000, 0x100100000},
		{Edit::drop_initrd_end, "console=ttyAMA0 root=/dev/vda", kUnset, kUnset},
		{Edit::chosen_at_0, "console=ttyAMA0 root=/dev/vda", 0x48000000, 0x48100000},
		// Only "chosen" and "chosen@0" count: nothing is scanned.
		{Edit::chosen_at_1, "", kUnset, kUnset},
	};
	for (size_t i = 0; i < ARRAY_SIZE(cases); i++) {
		const auto &c = cases[i];
		void *blob = blob_edit_copy(ktest_dtb_scan);
		if (!blob || !apply(blob, c.edit)) {
			ktest_fail(t, __FILE__, __LINE__, "case %zu: cannot edit the blob", i);
			continue;
		}
		BootBlobSandbox sandbox(blob);
		initrd_start = initrd_end = kUnset;
		cmdline[0] = 0;
		of_fdt_scan_early(early_init_dt_scan_chosen, cmdline);
		if (c.cmdline) {
			if (strcmp(cmdline, c.cmdline))
				ktest_fail(t, __FILE__, __LINE__, "case %zu: \"%s\"", i, cmdline);
		} else {
			KT_EXPECT_EQ(t, strlen(cmdline), COMMAND_LINE_SIZE - 1);
			KT_EXPECT_EQ(t, count_leading(cmdline, 'x'), COMMAND_LINE_SIZE - 1);
		}
		if (initrd_start != c.start || initrd_end != c.end)
			ktest_fail(t, __FILE__, __LINE__, "case %zu: initrd %lx-%lx", i, initrd_start,
			           initrd_end);
	}
}

void root_cell_counts(struct ktest *t)
{
	{
		BootBlobSandbox sandbox(ktest_dtb_scan);
		dt_root_addr_cells = dt_root_size_cells = 7;
		of_fdt_scan_early(early_init_dt_scan_root, nullptr);
		KT_EXPECT_EQ(t, dt_root_addr_cells, 1);
		KT_EXPECT_EQ(t, dt_root_size_cells, 1);
	}
	{
		BootBlobSandbox sandbox(ktest_dtb_devices);
		of_fdt_scan_early(early_init_dt_scan_root, nullptr);
		KT_EXPECT_EQ(t, dt_root_addr_cells, 2);
		KT_EXPECT_EQ(t, dt_root_size_cells, 2);
	}
}

void machine_name_model_then_compatible(struct ktest *t)
{
	void *blob = blob_edit_copy(ktest_dtb_scan);
	BootBlobSandbox sandbox(blob);
	KT_EXPECT_STREQ(t, of_fdt_machine_name(), "Talvek scan board");
	fdt_delprop(blob, 0, "model");
	KT_EXPECT_STREQ(t, of_fdt_machine_name(), "talvek,scan-board");
	fdt_delprop(blob, 0, "compatible");
	KT_EXPECT(t, of_fdt_machine_name() == nullptr);
}

// The walk visits nodes in blob order with their depth and stops at the
// first non-zero result, which it returns.
int record_until_chosen(int node, const char *uname, int depth, void *data)
{
	char *trail = (char *)data;
	size_t n = strlen(trail);
	snprintf(trail + n, 128 - n, "%s%s:%d", n ? " " : "", depth ? uname : "/", depth);
	return strcmp(uname, "chosen") || depth != 1 ? 0 : 42;
}

void scan_walk_order_and_stop(struct ktest *t)
{
	BootBlobSandbox sandbox(ktest_dtb_scan);
	char trail[128] = "";
	KT_EXPECT_EQ(t, of_fdt_scan_early(record_until_chosen, trail), 42);
	KT_EXPECT_STREQ(t, trail, "/:0 soc:1 chosen:2 chosen:1");
}

void compatible_index_and_lists(struct ktest *t)
{
	const void *b = ktest_dtb_scan;
	KT_EXPECT_EQ(t, of_fdt_compatible_index(b, 0, "talvek,scan-board"), 1);
	KT_EXPECT_EQ(t, of_fdt_compatible_index(b, 0, "TALVEK,Generic-Board"), 2);
	KT_EXPECT_EQ(t, of_fdt_compatible_index(b, 0, "talvek,scan"), 0);
	KT_EXPECT_EQ(t, of_fdt_compatible_index(b, blob_node(b, "/chosen"), "talvek,scan-board"), 0);
	const char *const both[] = {"acme,board", "talvek,generic-board", "talvek,scan-board", nullptr};
	const char *const none[] = {"acme,board", nullptr};
	KT_EXPECT_EQ(t, of_fdt_match_list(b, 0, both), 1);
	KT_EXPECT_EQ(t, of_fdt_match_list(b, 0, none), 0);
}

// Machine records offered one by one: the best (lowest) match wins.
const char *const generic_list[] = {"talvek,generic-board", nullptr};
const char *const exact_list[] = {"talvek,scan-board", nullptr};
const char *const foreign_list[] = {"acme,board", nullptr};
const int generic_rec = 1, exact_rec = 2, foreign_rec = 3, default_rec = 4;
int next_machine;
bool offer_foreign_only;

const void *machine_records(const char *const **compat)
{
	static const struct {
		const int *rec;
		const char *const *list;
	} all[] = {{&foreign_rec, foreign_list}, {&generic_rec, generic_list}, {&exact_rec, exact_list}};
	size_t count = offer_foreign_only ? 1 : ARRAY_SIZE(all);
	if (next_machine >= (int)count)
		return nullptr;
	*compat = all[next_machine].list;
	return all[next_machine++].rec;
}

void machine_match_picks_best(struct ktest *t)
{
	BootBlobSandbox sandbox(ktest_dtb_scan);
	next_machine = 0;
	offer_foreign_only = false;
	KT_EXPECT(t, of_fdt_match_machine(&default_rec, machine_records) == &exact_rec);
	next_machine = 0;
	offer_foreign_only = true;
	KT_EXPECT(t, of_fdt_match_machine(&default_rec, machine_records) == &default_rec);
	next_machine = 0;
	KT_EXPECT(t, of_fdt_match_machine(nullptr, machine_records) == nullptr);
}

// Collects what the kernel log prints while it lives.
class LogCapture {
public:
	LogCapture()
	{
		len_ = 0;
		text_[0] = 0;
		con_ = {};
		strcpy(con_.name, "ktcap");
		con_.write = append;
		con_.flags = CONF_ENABLED;
		con_.next = console_drivers;
		console_drivers = &con_;
	}
	~LogCapture()
	{
		for (struct console **pp = &console_drivers; *pp; pp = &(*pp)->next) {
			if (*pp == &con_) {
				*pp = con_.next;
				break;
			}
		}
	}
	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;
	static bool has(const char *s) { return contains(text_, s); }

private:
	static void append(struct console *, const char *s, unsigned n)
	{
		for (unsigned i = 0; i < n && len_ < sizeof(text_) - 1; i++)
			text_[len_++] = s[i];
		text_[len_] = 0;
	}
	static inline char text_[2048];
	static inline size_t len_;
	struct console con_;
};

// The memory walk hands whole pages to boot memory; what it drops shows as a
// warning.
void memory_nodes_and_partial_pages(struct ktest *t)
{
	BootBlobSandbox sandbox(ktest_dtb_scan);
	of_fdt_scan_early(early_init_dt_scan_root, nullptr);
	LogCapture log;
	of_fdt_scan_early(early_init_dt_scan_memory, nullptr);
	KT_EXPECT(t, log.has("OF: fdt: Ignoring memory block 0x40001000 - 0x40009000"));
	KT_EXPECT(t, log.has("OF: fdt: Ignoring memory block 0x5f011000 - 0x5f012000"));
	KT_EXPECT(t, !log.has("0x50001000"));
	KT_EXPECT(t, !log.has("0x58001000"));
	KT_EXPECT(t, !log.has("0x5f021000"));
	// 0x1000 above a boundary with 0x20000 bytes still covers a whole page.
	LogCapture quiet;
	of_fdt_add_memory_block(0x40001000, 0x20000);
	KT_EXPECT(t, !quiet.has("Ignoring"));
}

void read_cells_keeps_last_two(struct ktest *t)
{
	const fdt32_t cells[] = {cpu_to_fdt32(9), cpu_to_fdt32(2), cpu_to_fdt32(3), cpu_to_fdt32(4)};
	const __be32 *p = cells;
	KT_EXPECT_EQ(t, of_fdt_read_cells(3, &p), 0x200000003ULL);
	KT_EXPECT(t, p == cells + 3);
	KT_EXPECT_EQ(t, of_fdt_read_cells(1, &p), 4);
}

KTEST_SUITE(fdt_scan, "fdt.scan",
	KTEST_CASE(chosen_command_line_and_initrd),
	KTEST_CASE(root_cell_counts),
	KTEST_CASE(machine_name_model_then_compatible),
	KTEST_CASE(scan_walk_order_and_stop),
	KTEST_CASE(compatible_index_and_lists),
	KTEST_CASE(machine_match_picks_best),
	KTEST_CASE(memory_nodes_and_partial_pages),
	KTEST_CASE(read_cells_keeps_last_two));

// ---- Address translation ----

void translation_through_ranges(struct ktest *t)
{
	const void *b = ktest_dtb_devices;
	BootBlobSandbox sandbox(b);
	struct {
		const char *path;
		u64 address;
	} cases[] = {
		{"/uart-plain@9000000", 0x9000000},
		// The first entry (child base 8 KiB) does not cover 4 KiB; the second does.
		{"/bus@40000000/dev@1000", 0x40001000},
		{"/bus@40000000/dev@2000", 0x50000000},
		{"/bus@40000000/dev@20000", OF_BAD_ADDR},
		{"/bus@40000000/identity-bus/dev@3000", 0x40003000},
		{"/bus@40000000/closed-bus/dev@10", OF_BAD_ADDR},
		{"/wide-bus/dev@0", OF_BAD_ADDR},
		{"/uart-noreg", OF_BAD_ADDR},
	};
	for (const auto &c : cases) {
		int node = blob_node(b, c.path);
		u64 got = node < 0 ? 0 : fdt_translate_address(b, node);
		if (got != c.address)
			ktest_fail(t, __FILE__, __LINE__, "%s: %llx, expected %llx", c.path, got, c.address);
	}
}

KTEST_SUITE(fdt_translate, "fdt.translate",
	KTEST_CASE(translation_through_ranges));

// ---- The tree this boot received (QEMU's virt machine) ----

void boot_tree_was_scanned(struct ktest *t)
{
	KT_EXPECT(t, dt_boot_blob != nullptr);
	KT_EXPECT(t, of_fdt_blob_size() >= 0x40);
	KT_EXPECT_EQ(t, dt_root_addr_cells, 2);
	KT_EXPECT_EQ(t, dt_root_size_cells, 2);
	// What QEMU wrote as the root's model (run-with-virt-machine.sh).
	char model[64];
	KT_EXPECT_STREQ(t, of_fdt_machine_name(), ktest_cmdline_value("ktest_dt_model", model, sizeof(model)));
	// The command line came from /chosen "bootargs".
	KT_EXPECT(t, contains(cmdline_raw, "ktest=fdt"));
}

KTEST_SUITE(fdt_boot, "fdt.boot",
	KTEST_CASE(boot_tree_was_scanned));

// ---- A boot tree with initial RAM disk bounds (boot-fdt-initrd.sh) ----

void initrd_bounds_from_chosen(struct ktest *t)
{
	// The bounds are physical as read; the memory set-up may have turned
	// them into linear-map addresses since.
	KT_EXPECT(t, initrd_start == 0x48000000 || __pa(initrd_start) == 0x48000000);
	KT_EXPECT_EQ(t, initrd_end - initrd_start, 0x123400);
}

KTEST_SUITE(fdt_initrd, "fdt_initrd",
	KTEST_CASE(initrd_bounds_from_chosen));

} // namespace
