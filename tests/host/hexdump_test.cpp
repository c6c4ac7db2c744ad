// print_hex_dump: what reaches the log, row by row, with each prefix type.
// The line format itself is tested in-kernel (tests/kernel/hexdump_test.cpp).
#include <cstdio>
#include <string>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/hexdump.h>
#include <zorva/printk.h>

namespace {

// 'A', 'B', ... : printable, so the text column is easy to read.
struct Letters {
	unsigned char bytes[40];
	Letters()
	{
		for (int i = 0; i < 40; i++)
			bytes[i] = 'A' + i;
	}
};

// The hex part followed by spaces up to the text column.
std::string pad_to(const std::string &hex, size_t column)
{
	return hex + std::string(column - hex.size(), ' ');
}

std::string pointer_text(const void *p)
{
	char buf[32];
	snprintf(buf, sizeof(buf), "%p", p);
	return buf;
}

} // namespace

TEST(PrintHexDump, OffsetPrefixAndAShortLastRow)
{
	Letters data;
	host_log().clear();
	print_hex_dump(KERN_INFO, "dump: ", DUMP_PREFIX_OFFSET, 16, 1, data.bytes, 20, true);
	EXPECT_EQ(host_log(),
	          KERN_INFO "dump: 00000000: " +
	                  pad_to("41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50", 49) +
	                  "ABCDEFGHIJKLMNOP\n" KERN_INFO "dump: 00000010: " +
	                  pad_to("51 52 53 54", 49) + "QRST\n");
}

TEST(PrintHexDump, AddressPrefixNamesEachRow)
{
	Letters data;
	host_log().clear();
	print_hex_dump(KERN_ERR, "", DUMP_PREFIX_ADDRESS, 16, 8, data.bytes, 32, false);
	EXPECT_EQ(host_log(), KERN_ERR + pointer_text(data.bytes) +
	                          ": 4847464544434241 504f4e4d4c4b4a49\n" KERN_ERR +
	                          pointer_text(data.bytes + 16) +
	                          ": 5857565554535251 605f5e5d5c5b5a59\n");
}

TEST(PrintHexDump, NoPrefixAndRowSizes)
{
	Letters data;
	host_log().clear();
	// 32-byte rows; any prefix type other than 1 and 2 prints none.
	print_hex_dump(KERN_DEBUG, "x ", 7, 32, 4, data.bytes, 36, false);
	EXPECT_EQ(host_log(), KERN_DEBUG "x 44434241 48474645 4c4b4a49 504f4e4d 54535251 58575655 "
	                                 "5c5b5a59 605f5e5d\n" KERN_DEBUG "x 64636261\n");

	// A row size other than 16 or 32 is 16.
	host_log().clear();
	print_hex_dump(KERN_DEBUG, "", DUMP_PREFIX_NONE, 20, 4, data.bytes, 20, false);
	EXPECT_EQ(host_log(), KERN_DEBUG "44434241 48474645 4c4b4a49 504f4e4d\n" KERN_DEBUG
	                                 "54535251\n");
}

TEST(PrintHexDump, EmptyAreaPrintsNothing)
{
	Letters data;
	host_log().clear();
	print_hex_dump(KERN_INFO, "dump: ", DUMP_PREFIX_OFFSET, 16, 1, data.bytes, 0, true);
	EXPECT_EQ(host_log(), "");
}
