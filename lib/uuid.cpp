// UUID generation and parsing.
#include <zorva/uuid.h>
#include <zorva/ctype.h>
#include <zorva/errno.h>
#include <zorva/hexdump.h>
#include <zorva/random.h>

extern "C" const u8 guid_index[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
extern "C" const u8 uuid_index[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

namespace {

// Version 4 (random) in the high nibble of the given byte, and the
// RFC 4122 variant in byte 8.
void set_version_and_variant(u8 b[16], int version_byte)
{
	b[version_byte] = (b[version_byte] & 0x0f) | 0x40;
	b[8] = (b[8] & 0x3f) | 0x80;
}

int parse(const char *uuid, u8 b[16], const u8 byte_of_pair[16])
{
	// Where each hex pair starts in the text.
	static const u8 pair_offset[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

	if (!uuid_is_valid(uuid))
		return -EINVAL;
	for (int i = 0; i < 16; i++) {
		int hi = hex_to_bin(uuid[pair_offset[i]]);
		int lo = hex_to_bin(uuid[pair_offset[i] + 1]);
		b[byte_of_pair[i]] = (u8)((hi << 4) | lo);
	}
	return 0;
}

} // namespace

extern "C" void generate_random_uuid(unsigned char uuid[16])
{
	get_random_bytes(uuid, 16);
	set_version_and_variant(uuid, 6);
}

extern "C" void uuid_gen(uuid_t *u)
{
	prandom_bytes(u->b, 16);
	set_version_and_variant(u->b, 6);
}

extern "C" void guid_gen(guid_t *u)
{
	prandom_bytes(u->b, 16);
	set_version_and_variant(u->b, 7);
}

extern "C" bool uuid_is_valid(const char *uuid)
{
	// Stops at the first character out of place, so a shorter string is
	// never read past its end.
	for (int i = 0; i < UUID_STRING_LEN; i++) {
		if (i == 8 || i == 13 || i == 18 || i == 23) {
			if (uuid[i] != '-')
				return false;
		} else if (!isxdigit(uuid[i])) {
			return false;
		}
	}
	return true;
}

extern "C" int uuid_parse(const char *uuid, uuid_t *u)
{
	return parse(uuid, u->b, uuid_index);
}

extern "C" int guid_parse(const char *uuid, guid_t *u)
{
	return parse(uuid, u->b, guid_index);
}
