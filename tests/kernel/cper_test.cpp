// CPER error records: hand-made generic error status blocks checked and
// printed, with the log compared against the record texts (severity lines,
// the memory, generic-processor and Arm sections, the firmware warnings, the
// location and DIMM texts), and the UEFI memory-map helpers (descriptor text,
// split counts, insertion).
#include "ktest.h"
#include "log_capture.h"
#include <zorva/cper.h>
#include <zorva/efi.h>
#include <zorva/errno.h>

namespace {

// A block under construction: the status header, then entries.
struct Block {
	alignas(8) u8 buf[1024] = {};
	u32 used = sizeof(struct acpi_hest_generic_status);

	struct acpi_hest_generic_status *status() { return (struct acpi_hest_generic_status *)buf; }

	// Appends an entry (revision 0x0300 adds the time stamp) and returns
	// its payload.
	void *add(efi_guid_t type, u32 severity, u32 payload_len, u16 revision = 0x0201, u8 valid = 0)
	{
		auto *g = (struct acpi_hest_generic_data *)(buf + used);
		memcpy(g->section_type, &type, 16);
		g->error_severity = severity;
		g->revision = revision;
		g->validation_bits = valid;
		g->error_data_length = payload_len;
		u32 hdr = (revision >> 8) >= 3 ? 72 : 64;
		used += hdr + payload_len;
		status()->data_length = used - sizeof(struct acpi_hest_generic_status);
		return (u8 *)g + hdr;
	}

	void print()
	{
		ktest_log::start();
		cper_estatus_print(KERN_ERR "[Hardware Error]: ", status());
		ktest_log::stop();
	}
};

void block_checks(struct ktest *t)
{
	Block b;
	// Header: no data is fine; data shorter than one entry header is not.
	KT_EXPECT_EQ(t, cper_estatus_check_header(b.status()), 0);
	b.status()->data_length = 30;
	KT_EXPECT_EQ(t, cper_estatus_check_header(b.status()), -EINVAL);
	b.status()->data_length = 0;
	b.status()->raw_data_length = 8;
	b.status()->raw_data_offset = 10;
	KT_EXPECT_EQ(t, cper_estatus_check_header(b.status()), -EINVAL);
	b.status()->raw_data_offset = 20;
	KT_EXPECT_EQ(t, cper_estatus_check_header(b.status()), 0);
	b.status()->raw_data_length = 0;

	// Entries must fill the data exactly.
	b.add(CPER_SEC_PLATFORM_MEM, CPER_SEV_CORRECTED, 80);
	b.add(CPER_SEC_PROC_GENERIC, CPER_SEV_FATAL, 192, 0x0300);
	KT_EXPECT_EQ(t, cper_estatus_check(b.status()), 0);
	u32 exact = b.status()->data_length;
	b.status()->data_length = exact - 4; // the last entry runs 4 bytes past
	KT_EXPECT_EQ(t, cper_estatus_check(b.status()), -EINVAL);
	b.status()->data_length = exact + 4; // 4 bytes left over
	KT_EXPECT_EQ(t, cper_estatus_check(b.status()), -EINVAL);
}

void severity_and_record_ids(struct ktest *t)
{
	KT_EXPECT_STREQ(t, cper_severity_str(0), "recoverable");
	KT_EXPECT_STREQ(t, cper_severity_str(3), "info");
	KT_EXPECT_STREQ(t, cper_severity_str(4), "unknown");
	KT_EXPECT_STREQ(t, cper_mem_err_type_str(2), "single-bit ECC");
	KT_EXPECT_STREQ(t, cper_mem_err_type_str(16), "unknown");
	u64 a = cper_next_record_id(), b = cper_next_record_id();
	KT_EXPECT_EQ(t, b, a + 1);
	KT_EXPECT(t, a != 0);

	Block corrected;
	corrected.status()->error_severity = CPER_SEV_CORRECTED;
	corrected.print();
	KT_EXPECT(t, ktest_log::in_order(
		"[Hardware Error]: It has been corrected by h/w and requires no further action",
		"[Hardware Error]: event severity: corrected"));
	Block fatal;
	fatal.status()->error_severity = CPER_SEV_FATAL;
	fatal.print();
	KT_EXPECT(t, ktest_log::contains("[Hardware Error]: event severity: fatal"));
	KT_EXPECT(t, !ktest_log::contains("corrected by h/w"));
}

void memory_sections(struct ktest *t)
{
	// The older 73-byte form with a field it cannot hold: only the warning.
	Block old;
	auto *m = (struct cper_sec_mem_err *)old.add(CPER_SEC_PLATFORM_MEM, CPER_SEV_RECOVERABLE, 73);
	m->validation_bits = 0x8001;
	m->error_status = 0x400;
	old.print();
	KT_EXPECT(t, ktest_log::contains("[Hardware Error]:  Error 0, type: recoverable"));
	KT_EXPECT(t, ktest_log::contains("[Hardware Error]:   section_type: memory error"));
	KT_EXPECT(t, ktest_log::contains("[Firmware Warn]: valid bits set for fields beyond structure"));
	KT_EXPECT(t, !ktest_log::contains("error_status"));

	// Only the target id: the location text is that one field; an unknown
	// module handle gives the "not present" DIMM text.
	Block b;
	m = (struct cper_sec_mem_err *)b.add(CPER_SEC_PLATFORM_MEM, CPER_SEV_CORRECTED, 80);
	m->validation_bits = CPER_MEM_VALID_TARGET_ID | CPER_MEM_VALID_MODULE_HANDLE |
	                     CPER_MEM_VALID_PA | CPER_MEM_VALID_ERROR_TYPE;
	m->target_id = 0x1234;
	m->physical_addr = 0x80001000;
	m->error_type = 3;
	m->mem_dev_handle = 42;
	b.print();
	KT_EXPECT(t, ktest_log::in_order("   physical_address: 0x0000000080001000",
	                                 "   target_id: 0x0000000000001234 \n"));
	KT_EXPECT(t, ktest_log::in_order("target_id: 0x0000000000001234",
	                                 "   error_type: 3, multi-bit ECC"));
	KT_EXPECT(t, ktest_log::contains("   DIMM location: not present. DMI handle: 0x002a \n"));

	// Too short for the older form.
	Block s;
	s.add(CPER_SEC_PLATFORM_MEM, CPER_SEV_CORRECTED, 40);
	s.print();
	KT_EXPECT(t, ktest_log::contains("[Firmware Warn]: error section length is too small"));

	// The location text in field order.
	struct cper_mem_err_compact c = {};
	c.validation_bits = CPER_MEM_VALID_NODE | CPER_MEM_VALID_RANK_NUMBER | CPER_MEM_VALID_ROW;
	c.node = 1;
	c.rank = 2;
	c.row = 77;
	char text[256];
	int n = cper_mem_err_location(&c, text);
	KT_EXPECT_STREQ(t, text, "node: 1 rank: 2 row: 77 ");
	KT_EXPECT_EQ(t, n, (int)strlen("node: 1 rank: 2 row: 77 "));
	c.validation_bits = 0;
	KT_EXPECT_EQ(t, cper_mem_err_location(&c, text), 0);
	KT_EXPECT_EQ(t, cper_dimm_err_location(&c, text), 0);
}

void processor_sections(struct ktest *t)
{
	Block b;
	auto *p = (struct cper_sec_proc_generic *)b.add(CPER_SEC_PROC_GENERIC, CPER_SEV_FATAL, 192,
	                                                0x0300, ACPI_HEST_GEN_VALID_TIMESTAMP);
	// 2025-03-07 12:34:56, precise.
	auto *stamp = (u8 *)p - 8;
	const u8 bcd[8] = {0x56, 0x34, 0x12, 0x01, 0x07, 0x03, 0x25, 0x20};
	memcpy(stamp, bcd, 8);
	p->validation_bits = 0x1 | 0x2 | 0x10 | 0x1000;
	p->proc_type = 2;
	p->proc_isa = 9;
	p->flags = 0x0f;
	p->ip = 0xffff000008080000ULL;
	b.print();
	KT_EXPECT(t, ktest_log::contains("[Hardware Error]:  precise tstamp: 2025-03-07 12:34:56"));
	KT_EXPECT(t, ktest_log::contains("   section_type: general processor error"));
	KT_EXPECT(t, ktest_log::contains("   processor_type: 2, ARM\n"));
	KT_EXPECT(t, ktest_log::contains("   processor_isa: 9, unknown\n"));
	KT_EXPECT(t, ktest_log::in_order("   flags: 0x0f\n",
	                                 "   restartable, precise IP, overflow, corrected\n"));
	KT_EXPECT(t, ktest_log::contains("   IP: 0xffff000008080000"));
	KT_EXPECT(t, !ktest_log::contains("level:"));

	// An Arm section whose length has no room for its one error record.
	Block a;
	auto *arm = (struct cper_sec_proc_arm *)a.add(CPER_SEC_PROC_ARM, CPER_SEV_RECOVERABLE, 72);
	arm->section_length = 40;
	arm->err_info_num = 1;
	arm->midr = 0x410fd083;
	a.print();
	KT_EXPECT(t, ktest_log::in_order("   MIDR: 0x00000000410fd083", "   section length: 40\n"));
	KT_EXPECT(t, ktest_log::in_order("   section length is too small",
	                                 "   firmware-generated error record is incorrect"));
	KT_EXPECT(t, ktest_log::contains("   ERR_INFO_NUM is 1\n"));
	KT_EXPECT(t, !ktest_log::contains("Error info structure"));

	// A well-formed Arm section with one cache error.
	Block w;
	u32 len = 40 + 32;
	arm = (struct cper_sec_proc_arm *)w.add(CPER_SEC_PROC_ARM, CPER_SEV_CORRECTED, len);
	arm->section_length = len;
	arm->err_info_num = 1;
	arm->validation_bits = 0x1;
	arm->mpidr = 0x80000000;
	auto *info = (struct cper_arm_err_info *)(arm + 1);
	info->validation_bits = 0x2 | 0x4;
	info->type = 0;
	info->flags = 0x1;
	// Operation valid: data read (3); level valid: 2; corrected valid and set.
	info->error_info = 0x2 | 0x4 | 0x10 | (3ULL << 18) | (2ULL << 22) | (1ULL << 26);
	w.print();
	KT_EXPECT(t, ktest_log::contains("   Multiprocessor Affinity Register (MPIDR): 0x0000000080000000"));
	KT_EXPECT(t, ktest_log::in_order("   Error info structure 0:", "    first error captured"));
	KT_EXPECT(t, ktest_log::contains("    error_type: 0, cache error"));
	KT_EXPECT(t, ktest_log::in_order("     operation type: Data read", "     cache level: 2"));
	KT_EXPECT(t, ktest_log::contains("     the error has been corrected"));
}

void unknown_and_truncated_sections(struct ktest *t)
{
	Block b;
	efi_guid_t other = EFI_GUID(0x01020304, 0x0506, 0x0708, 9, 10, 11, 12, 13, 14, 15, 16);
	u8 *payload = (u8 *)b.add(other, CPER_SEV_RECOVERABLE, 8);
	memcpy(payload, "ABCDEFGH", 8);
	b.print();
	KT_EXPECT(t, ktest_log::contains(
		"   section type: unknown, 01020304-0506-0708-090a-0b0c0d0e0f10"));
	KT_EXPECT(t, ktest_log::contains("   section length: 0x8"));
	KT_EXPECT(t, ktest_log::contains("ABCDEFGH"));
	// An entry claiming more than the block holds is not read.
	Block bad;
	bad.add(other, CPER_SEV_RECOVERABLE, 8);
	auto *g = (struct acpi_hest_generic_data *)(bad.buf + sizeof(struct acpi_hest_generic_status));
	g->error_data_length = 4096;
	bad.print();
	KT_EXPECT(t, ktest_log::contains("event severity"));
	KT_EXPECT(t, !ktest_log::contains("section type"));
}

// --- the memory-map helpers ---------------------------------------------------

void descriptor_text(struct ktest *t)
{
	char buf[80];
	efi_memory_desc_t md = {};
	md.type = EFI_RUNTIME_SERVICES_CODE;
	md.attribute = EFI_MEMORY_RUNTIME | EFI_MEMORY_WB;
	KT_EXPECT_STREQ(t, efi_md_typeattr_format(buf, sizeof(buf), &md),
	                "[Runtime Code       |RUN|  |  |  |  |  |  |   |WB|  |  |  ]");
	md.type = 20;
	md.attribute = 1ULL << 20;
	KT_EXPECT_STREQ(t, efi_md_typeattr_format(buf, sizeof(buf), &md),
	                "[type=20|attr=0x0000000000100000]");
	// A buffer the type fills ends there.
	KT_EXPECT_STREQ(t, efi_md_typeattr_format(buf, 8, &md), "[type=2");
}

void split_and_insert(struct ktest *t)
{
	efi_memory_desc_t md = {};
	md.type = EFI_CONVENTIONAL_MEMORY;
	md.phys_addr = 0x100000;
	md.num_pages = 16; // 0x100000-0x10ffff
	md.attribute = EFI_MEMORY_WB;
	struct {
		u64 start, end;
		int extra;
	} cases[] = {
		{0x100000, 0x10ffff, 0}, // the whole descriptor
		{0x104000, 0x105fff, 2}, // strictly inside: three parts
		{0x0f0000, 0x103fff, 1}, // over its start
		{0x108000, 0x11ffff, 1}, // over its end
		{0x200000, 0x200fff, 0}, // elsewhere
	};
	for (auto &c : cases) {
		struct efi_mem_range r = {c.start, c.end, EFI_MEMORY_MORE_RELIABLE};
		KT_EXPECT_EQ(t, efi_memmap_split_count(&md, &r), c.extra);
	}

	// Inserting a range strictly inside: three descriptors, the middle one
	// with the extra bit.
	efi_memory_desc_t out[3] = {};
	struct efi_memory_map old = {};
	old.map = &md;
	old.map_end = &md + 1;
	old.desc_size = sizeof(md);
	struct efi_mem_range r = {0x104000, 0x105fff, EFI_MEMORY_MORE_RELIABLE};
	efi_memmap_insert(&old, out, &r);
	KT_EXPECT_EQ(t, out[0].phys_addr, 0x100000);
	KT_EXPECT_EQ(t, out[0].num_pages, 4);
	KT_EXPECT_EQ(t, out[0].attribute, EFI_MEMORY_WB);
	KT_EXPECT_EQ(t, out[1].phys_addr, 0x104000);
	KT_EXPECT_EQ(t, out[1].num_pages, 2);
	KT_EXPECT_EQ(t, out[1].attribute, EFI_MEMORY_WB | EFI_MEMORY_MORE_RELIABLE);
	KT_EXPECT_EQ(t, out[2].phys_addr, 0x106000);
	KT_EXPECT_EQ(t, out[2].num_pages, 10);

	// A map whose size is not a whole number of descriptors: the partial
	// one is never visited.
	efi_memory_desc_t two[2] = {md, md};
	struct efi_memory_map m = {};
	m.map = two;
	m.map_end = (u8 *)two + sizeof(two) - 8;
	m.desc_size = sizeof(md);
	int n = 0;
	for (efi_memory_desc_t *d = nullptr; (d = efi_memmap_next(&m, d));)
		n++;
	KT_EXPECT_EQ(t, n, 1);
}

} // namespace

KTEST_SUITE(cper, "cper", KTEST_CASE(block_checks), KTEST_CASE(severity_and_record_ids),
            KTEST_CASE(memory_sections), KTEST_CASE(processor_sections),
            KTEST_CASE(unknown_and_truncated_sections), KTEST_CASE(descriptor_text),
            KTEST_CASE(split_and_insert));
