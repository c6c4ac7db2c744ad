// UCS-2 strings, the built-in fonts and the cpio search.
#include <cstring>
#include <string>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/ucs2_string.h>
#include <zorva/font.h>
#include <zorva/earlycpio.h>

namespace {

TEST(Ucs2, LengthsAndComparison)
{
	const ucs2_char_t s[] = {'a', 'b', 0x20ac, 0};
	EXPECT_EQ(ucs2_strlen(s), 3u);
	EXPECT_EQ(ucs2_strnlen(s, 2), 2u);
	EXPECT_EQ(ucs2_strsize(s, 100), 6u);
	EXPECT_EQ(ucs2_strsize(s, 5), 4u); // at most 5 / 2 units

	const ucs2_char_t t[] = {'a', 'c', 0};
	const ucs2_char_t a[] = {'a', 0};
	EXPECT_EQ(ucs2_strncmp(s, t, 3), -1);
	EXPECT_EQ(ucs2_strncmp(t, s, 3), 1);
	EXPECT_EQ(ucs2_strncmp(s, t, 1), 0);
	EXPECT_EQ(ucs2_strncmp(a, a, 10), 0); // stops at the common terminator
	EXPECT_EQ(ucs2_strncmp(a, t, 10), -1);
}

TEST(Ucs2, Utf8Conversion)
{
	const ucs2_char_t s[] = {'A', 0xe9, 0x20ac, 0};
	EXPECT_EQ(ucs2_utf8size(s), 6u); // 1 + 2 + 3

	unsigned char out[16];
	memset(out, 'z', sizeof(out));
	EXPECT_EQ(ucs2_as_utf8(out, s, sizeof(out)), 6u);
	EXPECT_EQ(0, memcmp(out, "A\xc3\xa9\xe2\x82\xac", 7)); // with the NUL

	// A unit whose bytes do not fit ends the conversion.
	const ucs2_char_t euro[] = {0x20ac, 0};
	memset(out, 'z', sizeof(out));
	EXPECT_EQ(ucs2_as_utf8(out, euro, 2), 0u);
	EXPECT_EQ(out[0], 0);
	EXPECT_EQ(out[1], 'z');

	// Exactly filled: no room for the NUL.
	memset(out, 'z', sizeof(out));
	EXPECT_EQ(ucs2_as_utf8(out, s, 3), 3u);
	EXPECT_EQ(0, memcmp(out, "A\xc3\xa9z", 4));
}

TEST(Fonts, FindAndDefault)
{
	const struct font_desc *f8 = find_font("VGA8x8");
	const struct font_desc *f16 = find_font("VGA8x16");
	ASSERT_NE(f8, nullptr);
	ASSERT_NE(f16, nullptr);
	EXPECT_EQ(find_font("VGA8x14"), nullptr);
	EXPECT_EQ(f8->idx, VGA8x8_IDX);
	EXPECT_EQ(f16->idx, VGA8x16_IDX);
	EXPECT_EQ(f8->height, 8);
	EXPECT_EQ(f16->height, 16);

	// The VGA glyph of 'A' in both fonts.
	static const unsigned char a8[8] = {0x30, 0x78, 0xcc, 0xcc, 0xfc, 0xcc, 0xcc, 0x00};
	static const unsigned char a16[16] = {0x00, 0x00, 0x10, 0x38, 0x6c, 0xc6, 0xc6, 0xfe,
	                                      0xc6, 0xc6, 0xc6, 0xc6, 0x00, 0x00, 0x00, 0x00};
	EXPECT_EQ(0, memcmp((const unsigned char *)f8->data + 'A' * 8, a8, 8));
	EXPECT_EQ(0, memcmp((const unsigned char *)f16->data + 'A' * 16, a16, 16));

	const unsigned all = ~0u;
	EXPECT_EQ(get_default_font(640, 480, all, all), f16);
	EXPECT_EQ(get_default_font(320, 200, all, all), f8);
	// A 480-line screen that allows only 8x8 scores both fonts 1000 (one for
	// the height, the other for being allowed): the first one wins the tie.
	EXPECT_EQ(get_default_font(640, 480, 1u << 7, 1u << 7), f8);
}

// A newc archive built in memory.
struct Cpio {
	std::string data;
	void add(const std::string &name, unsigned mode, const std::string &body,
	         const char *magic = "070701")
	{
		char hdr[111];
		snprintf(hdr, sizeof(hdr),
		         "%s%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X", magic, 1u, mode, 0u,
		         0u, 1u, 0u, (unsigned)body.size(), 0u, 0u, 0u, 0u,
		         (unsigned)name.size() + 1, 0u);
		data += hdr;
		data += name;
		data += '\0';
		pad();
		data += body;
		pad();
	}
	void pad()
	{
		while (data.size() % 4)
			data += '\0';
	}
};

TEST(EarlyCpio, FindsRegularFilesByPrefix)
{
	Cpio c;
	c.add("kernel/firmware", 040755, "");
	c.add("kernel/firmware/acpi/ssdt.aml", 0100644, "SSDT-DATA");
	c.add("kernel/firmware/acpi/dsdt.aml", 0100644, "DSDT");
	c.data += std::string(8, '\0'); // padding between archives
	c.add("TRAILER!!!", 0, "");

	long next = -1;
	std::string &d = c.data;
	struct cpio_data r = cpio_find_file("kernel/firmware/acpi/", d.data(), d.size(), &next);
	ASSERT_NE(r.data, nullptr);
	EXPECT_EQ(std::string((char *)r.data, r.size), "SSDT-DATA");
	EXPECT_STREQ(r.name, "ssdt.aml");

	// Continue after it.
	ASSERT_GT(next, 0);
	r = cpio_find_file("kernel/firmware/acpi/", d.data() + next, d.size() - next, &next);
	ASSERT_NE(r.data, nullptr);
	EXPECT_EQ(std::string((char *)r.data, r.size), "DSDT");

	// A prefix only the directory matches finds nothing.
	r = cpio_find_file("kernel/firmware", d.data(), 110 + 16 + 4, nullptr);
	EXPECT_EQ(r.data, nullptr);
	r = cpio_find_file("nothing/", d.data(), d.size(), nullptr);
	EXPECT_EQ(r.data, nullptr);
	EXPECT_EQ(r.size, 0u);
}

TEST(EarlyCpio, MalformedArchivesEndTheSearch)
{
	Cpio bad_magic;
	bad_magic.add("f", 0100644, "x", "070703");
	EXPECT_EQ(cpio_find_file("f", bad_magic.data.data(), bad_magic.data.size(), nullptr).data,
	          nullptr);

	Cpio bad_hex;
	bad_hex.add("f", 0100644, "x");
	bad_hex.data[20] = 'g';
	EXPECT_EQ(cpio_find_file("f", bad_hex.data.data(), bad_hex.data.size(), nullptr).data, nullptr);

	// The data runs past the end of the archive.
	Cpio cut;
	cut.add("f", 0100644, std::string(100, 'x'));
	EXPECT_EQ(cpio_find_file("f", cut.data.data(), cut.data.size() - 50, nullptr).data, nullptr);

	// A name without its terminator inside the name size.
	Cpio unterminated;
	unterminated.add("abcd", 0100644, "x");
	unterminated.data[110 + 4] = 'e';
	EXPECT_EQ(cpio_find_file("ab", unterminated.data.data(), unterminated.data.size(), nullptr).data,
	          nullptr);
}

TEST(EarlyCpio, LongNamesAreCutAndReported)
{
	Cpio c;
	c.add("dir/0123456789abcdefXYZ", 0100644, "d");
	c.add("dir/0123456789abcdef1", 0100644, "e"); // exactly 17 characters
	host_log().clear();
	struct cpio_data r = cpio_find_file("dir/", c.data.data(), c.data.size(), nullptr);
	ASSERT_NE(r.data, nullptr);
	EXPECT_STREQ(r.name, "0123456789abcdefX");
	EXPECT_NE(host_log().find("File dir/0123456789abcdefXYZ exceeding MAX_CPIO_FILE_NAME [18]"),
	          std::string::npos);

	long next = 0;
	cpio_find_file("dir/", c.data.data(), c.data.size(), &next);
	host_log().clear();
	r = cpio_find_file("dir/", c.data.data() + next, c.data.size() - next, nullptr);
	EXPECT_STREQ(r.name, "0123456789abcdef1");
	EXPECT_EQ(host_log(), "");
}

} // namespace
