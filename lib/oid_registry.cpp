// The OID registry. The identifiers are listed once below in dotted form;
// their encoded octets, the offset table and the search table (sorted by a
// one-byte hash, then the encoded length, then the octets from the last to
// the first) are computed by the compiler.
#include <zorva/oid_registry.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/sprintf.h>

namespace {

constexpr const char *oid_text[OID__NR] = {
	"1.2.840.10030.4.3", "1.2.840.10040.4.1", "1.2.840.10045.4.1", "1.2.840.10045.2.1",
	"1.2.840.113549.1.1.1", "1.2.840.113549.1.1.2", "1.2.840.113549.1.1.3",
	"1.2.840.113549.1.1.4", "1.2.840.113549.1.1.5", "1.2.840.113549.1.1.11",
	"1.2.840.113549.1.1.12", "1.2.840.113549.1.1.13", "1.2.840.113549.1.1.14",
	"1.2.840.113549.1.7.1", "1.2.840.113549.1.7.2", "1.2.840.113549.1.9.1",
	"1.2.840.113549.1.9.3", "1.2.840.113549.1.9.4", "1.2.840.113549.1.9.5",
	"1.2.840.113549.1.9.15", "1.2.840.113549.1.9.16.2.11", "1.2.840.113549.2.2",
	"1.2.840.113549.2.4", "1.2.840.113549.2.5", "1.3.6.1.4.1.311.2.1.4",
	"1.3.6.1.4.1.311.2.1.11", "1.3.6.1.4.1.311.2.1.12", "1.3.6.1.4.1.311.2.1.15",
	"1.3.6.1.4.1.311.2.1.21", "1.3.6.1.4.1.311.16.4", "1.3.6.1.5.5.7.1.1", "1.3.14.3.2.26",
	"2.16.840.1.101.3.4.2.1", "2.16.840.1.101.3.4.2.2", "2.16.840.1.101.3.4.2.3",
	"2.16.840.1.101.3.4.2.4", "2.5.4.3", "2.5.4.4", "2.5.4.6", "2.5.4.7", "2.5.4.8",
	"2.5.4.10", "2.5.4.11", "2.5.4.12", "2.5.4.13", "2.5.4.41", "2.5.4.42", "2.5.4.43",
	"2.5.4.44", "2.5.29.14", "2.5.29.15", "2.5.29.17", "2.5.29.18", "2.5.29.19",
	"2.5.29.31", "2.5.29.32", "2.5.29.35", "2.5.29.37",
};

// Encodes dotted text into out (when given); the number of octets.
constexpr size_t encode(const char *text, unsigned char *out)
{
	unsigned long arcs[16] = {};
	int n = 0;
	for (const char *p = text; *p; p++) {
		if (*p == '.')
			n++;
		else
			arcs[n] = arcs[n] * 10 + (unsigned long)(*p - '0');
	}
	n++;
	size_t len = 0;
	auto put = [&](unsigned char b) {
		if (out)
			out[len] = b;
		len++;
	};
	put((unsigned char)(arcs[0] * 40 + arcs[1]));
	for (int i = 2; i < n; i++) {
		int groups = 1;
		while (groups < 10 && (arcs[i] >> (7 * groups)))
			groups++;
		for (int g = groups - 1; g >= 0; g--)
			put((unsigned char)(((arcs[i] >> (7 * g)) & 0x7f) | (g ? 0x80 : 0)));
	}
	return len;
}

constexpr unsigned char hash_of(const unsigned char *octets, size_t len)
{
	u32 sum = 0;
	for (size_t i = 0; i < len; i++)
		sum += octets[i];
	u32 hash = (u32)(len - 1) + 33 * sum;
	return (unsigned char)(hash ^ (hash >> 8) ^ (hash >> 16) ^ (hash >> 24));
}

constexpr size_t total_octets()
{
	size_t n = 0;
	for (const char *t : oid_text)
		n += encode(t, nullptr);
	return n;
}

struct search_entry {
	unsigned char hash;
	unsigned char size;
	u16 oid;
};

// Orders by hash, then size, then the octets compared from the last one.
constexpr int compare(unsigned char hash, const unsigned char *octets, size_t size,
                      const search_entry &e, const unsigned char *entry_octets)
{
	if (hash != e.hash)
		return hash < e.hash ? -1 : 1;
	if (size != e.size)
		return size < e.size ? -1 : 1;
	for (size_t i = size; i-- > 0;)
		if (octets[i] != entry_octets[i])
			return octets[i] < entry_octets[i] ? -1 : 1;
	return 0;
}

struct registry {
	unsigned char data[total_octets()];
	u16 index[OID__NR + 1];
	search_entry search[OID__NR];

	constexpr registry() : data(), index(), search()
	{
		size_t at = 0;
		for (int i = 0; i < OID__NR; i++) {
			index[i] = (u16)at;
			at += encode(oid_text[i], data + at);
		}
		index[OID__NR] = (u16)at;
		for (int i = 0; i < OID__NR; i++) {
			size_t size = index[i + 1] - index[i];
			search_entry e = {hash_of(data + index[i], size), (unsigned char)size, (u16)i};
			int j = i;
			while (j > 0 && compare(e.hash, data + index[i], size, search[j - 1],
			                        data + index[search[j - 1].oid]) < 0) {
				search[j] = search[j - 1];
				j--;
			}
			search[j] = e;
		}
	}
};

constexpr registry reg;

// 1.2.840.113549.1.1.1 as the registry stores it.
static_assert(reg.index[OID_rsaEncryption + 1] - reg.index[OID_rsaEncryption] == 9);
static_assert(reg.data[reg.index[OID_rsaEncryption]] == 0x2a &&
              reg.data[reg.index[OID_rsaEncryption] + 8] == 0x01);

} // namespace

extern "C" {

enum OID look_up_OID(const void *data, size_t datasize)
{
	const unsigned char *octets = (const unsigned char *)data;
	if (datasize == 0 || datasize > 255)
		return OID__NR;
	unsigned char hash = hash_of(octets, datasize);
	int lo = 0, hi = OID__NR;
	while (lo < hi) {
		int mid = (lo + hi) / 2;
		const search_entry &e = reg.search[mid];
		int c = compare(hash, octets, datasize, e, reg.data + reg.index[e.oid]);
		if (c == 0)
			return (enum OID)e.oid;
		if (c < 0)
			hi = mid;
		else
			lo = mid + 1;
	}
	return OID__NR;
}

int sprint_oid(const void *data, size_t datasize, char *buffer, size_t bufsize)
{
	const unsigned char *v = (const unsigned char *)data, *end = v + datasize;
	if (v >= end)
		return -EBADMSG;
	int total = 0;
	// Moves past a piece just printed; false when it did not fit.
	auto fits = [&](int n) -> bool {
		if (n < 0 || (size_t)n >= bufsize)
			return false;
		buffer += n;
		bufsize -= (size_t)n;
		total += n;
		return true;
	};
	unsigned char first = *v++;
	if (!fits(snprintf(buffer, bufsize, "%u.%u", first / 40u, first % 40u)))
		return -ENOBUFS;
	while (v < end) {
		unsigned long arc = 0;
		unsigned char octet;
		do {
			if (v >= end)
				return -EBADMSG;
			octet = *v++;
			arc = arc << 7 | (octet & 0x7f);
		} while (octet & 0x80);
		if (!fits(snprintf(buffer, bufsize, ".%lu", arc)))
			return -ENOBUFS;
	}
	return total;
}

int sprint_OID(enum OID oid, char *buffer, size_t bufsize)
{
	BUG_ON((unsigned int)oid >= OID__NR);
	int ret = sprint_oid(reg.data + reg.index[oid], reg.index[oid + 1] - reg.index[oid], buffer,
	                     bufsize);
	BUG_ON(ret == -EBADMSG);
	return ret;
}

}
