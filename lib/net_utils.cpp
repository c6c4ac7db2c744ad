// Parsing a textual MAC address.
#include <zorva/if_ether.h>
#include <zorva/hexdump.h>

extern "C" bool mac_pton(const char *s, u8 *mac)
{
	constexpr int kTextLength = 3 * ETH_ALEN - 1;
	// Checked as a whole first, so that a bad text leaves mac alone. The
	// walk stops at an early NUL, which is neither a digit nor ':'.
	for (int i = 0; i < kTextLength; i++) {
		bool separator = i % 3 == 2;
		if (separator ? s[i] != ':' : hex_to_bin(s[i]) < 0)
			return false;
	}
	for (int i = 0; i < ETH_ALEN; i++)
		mac[i] = (u8)(hex_to_bin(s[3 * i]) << 4 | hex_to_bin(s[3 * i + 1]));
	return true;
}
