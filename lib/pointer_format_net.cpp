// Pointer extensions for network addresses: hardware addresses ('M', 'm'),
// IPv4 and IPv6 addresses ('I4', 'i4', 'I6', 'i6', 'I6c') and socket
// addresses ('IS', 'iS').
#include <zorva/string.h>
#include "char_class.h"
#include "pointer_format.h"

namespace pointer_format {

namespace {

// Address families of socket addresses.
constexpr u16 kFamilyIPv4 = 2;
constexpr u16 kFamilyIPv6 = 10;

// The socket-address layouts as user programs pass them: the family in host
// order, the port and the IPv6 flow information in network order, the scope
// in host order.
struct sockaddr_ipv4_layout {
	u16 family;
	u16 port_be;
	u8 addr[4];
	u8 zero[8];
};

struct sockaddr_ipv6_layout {
	u16 family;
	u16 port_be;
	u32 flowinfo_be;
	u8 addr[16];
	u32 scope_id;
};

static_assert(sizeof(sockaddr_ipv4_layout) == 16 && sizeof(sockaddr_ipv6_layout) == 28);

// The flow-information word's traffic class and flow label.
constexpr u32 kFlowInfoMask = 0x0fffffff;

inline bool is_letter(char c) { return char_class::is_upper(c) || char_class::is_lower(c); }

inline u16 from_be16(u16 v) { return __builtin_bswap16(v); }
inline u32 from_be32(u32 v) { return __builtin_bswap32(v); }

// The four bytes in dotted decimal. `fmt` is "I4" or "i4" and an optional
// byte-order letter: 'h' (host order, little endian here) and 'l' read the
// bytes last to first. 'i' pads each part to three digits.
char *ipv4_text(char *p, const u8 *addr, const char *fmt)
{
	const bool pad = fmt[0] == 'i';
	int index = 0;
	int step = 1;

	if (fmt[2] == 'h' || fmt[2] == 'l') {
		index = 3;
		step = -1;
	}
	for (int i = 0; i < 4; i++, index += step) {
		char digits[3];
		int n = decimal_digits(digits, addr[index]) - digits;
		if (pad)
			for (int z = n; z < 3; z++)
				*p++ = '0';
		while (n)
			*p++ = digits[--n];
		if (i < 3)
			*p++ = '.';
	}
	*p = '\0';
	return p;
}

// Eight groups of four hex digits, separated by ':' for 'I'.
char *ipv6_text(char *p, const u8 *addr, char letter)
{
	for (int i = 0; i < 8; i++) {
		p = put_hex_byte(p, addr[2 * i]);
		p = put_hex_byte(p, addr[2 * i + 1]);
		if (letter == 'I' && i != 7)
			*p++ = ':';
	}
	*p = '\0';
	return p;
}

bool ipv6_is_v4_mapped(const u8 *addr)
{
	for (int i = 0; i < 10; i++)
		if (addr[i])
			return false;
	return addr[10] == 0xff && addr[11] == 0xff;
}

// The interface identifier of an ISATAP address: 02 00 5e fe (or 00 00 5e
// fe, the universal/local bit being ignored) in the third 32-bit word.
bool ipv6_is_isatap(const u8 *addr)
{
	return (addr[8] | 0x02) == 0x02 && addr[9] == 0x00 && addr[10] == 0x5e && addr[11] == 0xfe;
}

// The recommended text form: groups without leading zeros, the longest run
// of at least two zero groups (the first of equal runs) as "::", and the
// last four bytes of IPv4-mapped and ISATAP addresses in dotted decimal.
char *ipv6_compressed_text(char *p, const u8 *addr)
{
	const bool ipv4_tail = ipv6_is_v4_mapped(addr) || ipv6_is_isatap(addr);
	const int groups = ipv4_tail ? 6 : 8;
	u16 group[8];
	int longest = 0;
	int run_start = -1;

	for (int i = 0; i < 8; i++)
		group[i] = (u16)(addr[2 * i] << 8 | addr[2 * i + 1]);
	for (int i = 0; i < groups; i++) {
		int run = 0;
		while (i + run < groups && !group[i + run])
			run++;
		if (run > longest) {
			longest = run;
			run_start = i;
		}
	}
	if (longest < 2)
		run_start = -1;

	bool need_colon = false;
	for (int i = 0; i < groups; i++) {
		if (i == run_start) {
			if (need_colon || i == 0)
				*p++ = ':';
			*p++ = ':';
			need_colon = false;
			i += longest - 1;
			continue;
		}
		if (need_colon)
			*p++ = ':';
		const u16 g = group[i];
		bool started = false;
		for (int shift = 12; shift >= 0; shift -= 4) {
			const unsigned digit = (g >> shift) & 0xf;
			if (digit || started || shift == 0) {
				*p++ = hex_asc[digit];
				started = true;
			}
		}
		need_colon = true;
	}
	if (ipv4_tail) {
		if (need_colon)
			*p++ = ':';
		p = ipv4_text(p, addr + 12, "I4");
	}
	*p = '\0';
	return p;
}

// Appends `sep` and a number in the conversion's spec to text built in a
// local buffer, bounded by its end.
char *append_number(char *p, char *pend, char sep, u64 value, format_spec spec)
{
	p = put_char(p, pend, sep);
	return emit_number(p, pend, value, spec);
}

char *emit_sockaddr_ipv4(char *buf, char *end, const sockaddr_ipv4_layout *sa, format_spec spec,
                         const char *fmt)
{
	char text[sizeof("255.255.255.255") + sizeof(":12345") + 32];
	char ipv4_fmt[3] = {fmt[0], '4', 0};
	bool port = false;

	// The letters after "IS": 'p' adds the port; the last byte-order
	// letter wins.
	for (const char *m = fmt + 2; is_letter(*m); m++) {
		switch (*m) {
		case 'p':
			port = true;
			break;
		case 'h':
		case 'l':
		case 'n':
		case 'b':
			ipv4_fmt[2] = *m;
			break;
		}
	}
	char *p = ipv4_text(text, sa->addr, ipv4_fmt);
	if (port)
		p = append_number(p, text + sizeof(text), ':', from_be16(sa->port_be), spec);
	end_text(p, text, sizeof(text));
	return emit_string(buf, end, text, spec);
}

char *emit_sockaddr_ipv6(char *buf, char *end, const sockaddr_ipv6_layout *sa, format_spec spec,
                         const char *fmt)
{
	char text[sizeof("[xxxx:xxxx:xxxx:xxxx:xxxx:xxxx:255.255.255.255]") + sizeof(":12345") +
	          sizeof("/123456789") + sizeof("%1234567890") + 32];
	char *const pend = text + sizeof(text);
	bool port = false, flow = false, scope = false, compress = false;

	for (const char *m = fmt + 2; is_letter(*m); m++) {
		switch (*m) {
		case 'p':
			port = true;
			break;
		case 'f':
			flow = true;
			break;
		case 's':
			scope = true;
			break;
		case 'c':
			compress = true;
			break;
		}
	}

	const bool bracketed = port || flow || scope;
	char *p = text;
	if (bracketed)
		*p++ = '[';
	if (fmt[0] == 'I' && compress)
		p = ipv6_compressed_text(p, sa->addr);
	else
		p = ipv6_text(p, sa->addr, fmt[0]);
	if (bracketed)
		*p++ = ']';
	if (port)
		p = append_number(p, pend, ':', from_be16(sa->port_be), spec);
	if (flow)
		p = append_number(p, pend, '/', from_be32(sa->flowinfo_be) & kFlowInfoMask, spec);
	if (scope)
		p = append_number(p, pend, '%', sa->scope_id, spec);
	end_text(p, text, sizeof(text));
	return emit_string(buf, end, text, spec);
}

} // namespace

char *emit_mac(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt)
{
	char text[sizeof("xx:xx:xx:xx:xx:xx")];
	char *p = text;
	const u8 *addr = (const u8 *)ptr;
	char separator = ':';
	bool reversed = false;

	switch (fmt[1]) {
	case 'F':
		separator = '-';
		break;
	case 'R':
		reversed = true;
		break;
	}
	if (fmt[0] == 'm')
		separator = 0;

	for (int i = 0; i < 6; i++) {
		p = put_hex_byte(p, addr[reversed ? 5 - i : i]);
		if (separator && i != 5)
			*p++ = separator;
	}
	*p = '\0';
	return emit_string(buf, end, text, spec);
}

char *emit_ip(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt)
{
	char text[sizeof("xxxx:xxxx:xxxx:xxxx:xxxx:xxxx:255.255.255.255")];

	switch (fmt[1]) {
	case '4':
		ipv4_text(text, (const u8 *)ptr, fmt);
		return emit_string(buf, end, text, spec);
	case '6':
		if (fmt[0] == 'I' && fmt[2] == 'c')
			ipv6_compressed_text(text, (const u8 *)ptr);
		else
			ipv6_text(text, (const u8 *)ptr, fmt[0]);
		return emit_string(buf, end, text, spec);
	default: {
		// 'S': a socket address, by its family.
		const u16 family = *(const u16 *)ptr;
		if (family == kFamilyIPv4)
			return emit_sockaddr_ipv4(buf, end, (const sockaddr_ipv4_layout *)ptr, spec, fmt);
		if (family == kFamilyIPv6)
			return emit_sockaddr_ipv6(buf, end, (const sockaddr_ipv6_layout *)ptr, spec, fmt);
		return emit_string(buf, end, "(invalid address)", spec);
	}
	}
}

} // namespace pointer_format
