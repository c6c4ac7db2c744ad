// The hand-written test device trees (tests/kernel/dts) and a sandbox that
// lends one of them to the early accessors, which read the boot blob.
#pragma once

#include <zorva/of_fdt.h>
#include <zorva/start.h>
#include <zorva/config.h>
#include <zorva/string.h>
#include <libfdt.h>

extern "C" const char ktest_dtb_scan[], ktest_dtb_devices[];

// While it lives, `blob` is the boot blob; everything the boot scans write
// (the blob, its cell counts, the command line, the RAM disk bounds) is put
// back afterwards.
class BootBlobSandbox {
public:
	explicit BootBlobSandbox(const void *blob)
	    : blob_(dt_boot_blob), crc_(dt_boot_blob_crc), na_(dt_root_addr_cells),
	      ns_(dt_root_size_cells), initrd_start_(initrd_start), initrd_end_(initrd_end)
	{
		memcpy(saved_cmdline(), cmdline_raw, COMMAND_LINE_SIZE);
		dt_boot_blob = const_cast<void *>(blob);
	}
	~BootBlobSandbox()
	{
		dt_boot_blob = blob_;
		dt_boot_blob_crc = crc_;
		dt_root_addr_cells = na_;
		dt_root_size_cells = ns_;
		initrd_start = initrd_start_;
		initrd_end = initrd_end_;
		memcpy(cmdline_raw, saved_cmdline(), COMMAND_LINE_SIZE);
	}
	BootBlobSandbox(const BootBlobSandbox &) = delete;
	BootBlobSandbox &operator=(const BootBlobSandbox &) = delete;

private:
	static char *saved_cmdline()
	{
		static char buf[COMMAND_LINE_SIZE];
		return buf;
	}
	void *blob_;
	u32 crc_;
	int na_, ns_;
	unsigned long initrd_start_, initrd_end_;
};

// An editable copy of a test blob, with room to grow. One copy exists at a
// time: each call overwrites the previous one.
inline void *blob_edit_copy(const void *src)
{
	alignas(8) static char buf[16384];
	return fdt_open_into(src, buf, sizeof(buf)) ? nullptr : buf;
}

inline int blob_node(const void *blob, const char *path) { return fdt_path_offset(blob, path); }
