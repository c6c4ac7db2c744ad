// The cpio "newc" archive walk. Each entry is a 110-byte header of ASCII
// hexadecimal fields (a 6-character magic, then thirteen 8-character fields),
// the name and the file data, each padded to 4 bytes. Runs of zero bytes
// between entries are skipped a word at a time. A malformed header or an
// entry that runs past the archive ends the search.
#include <zorva/earlycpio.h>
#include <zorva/string.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>

namespace {

enum cpio_field {
	C_MAGIC,
	C_INO,
	C_MODE,
	C_UID,
	C_GID,
	C_NLINK,
	C_MTIME,
	C_FILESIZE,
	C_MAJ,
	C_MIN,
	C_RMAJ,
	C_RMIN,
	C_NAMESIZE,
	C_CHKSUM,
	C_NFIELDS
};

constexpr size_t CPIO_HEADER_LEN = 6 + 8 * (C_NFIELDS - 1); // 110
constexpr u32 S_IFMT_BITS = 0170000;
constexpr u32 S_IFREG_BITS = 0100000;

// Reads `n` hexadecimal characters; false on any other character.
bool parse_hex(const char *p, int n, u32 *value)
{
	u32 v = 0;

	for (int i = 0; i < n; i++) {
		char c = p[i];
		u32 digit;

		if (c >= '0' && c <= '9')
			digit = c - '0';
		else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
			digit = (c | 0x20) - 'a' + 10;
		else
			return false;
		v = (v << 4) | digit;
	}
	*value = v;
	return true;
}

bool parse_header(const char *p, u32 *fields)
{
	if (!parse_hex(p, 6, &fields[C_MAGIC]))
		return false;
	p += 6;
	for (int i = 1; i < C_NFIELDS; i++, p += 8)
		if (!parse_hex(p, 8, &fields[i]))
			return false;
	// 070701 without checksums, 070702 with.
	return fields[C_MAGIC] == 0x070701 || fields[C_MAGIC] == 0x070702;
}

size_t align4(size_t x) { return (x + 3) & ~(size_t)3; }

} // namespace

extern "C" struct cpio_data cpio_find_file(const char *path, void *data, size_t len, long *nextoff)
{
	struct cpio_data cd = {nullptr, 0, ""};
	const char *base = (const char *)data;
	size_t pos = 0;
	size_t pathlen = strlen(path);
	u32 ch[C_NFIELDS];

	while (len - pos > CPIO_HEADER_LEN) {
		const char *p = base + pos;

		if (!*p) {
			pos += 4; // padding between entries
			continue;
		}
		if (!parse_header(p, ch))
			break;

		// Offsets from the start of the archive, checked against its end.
		size_t name_off = pos + CPIO_HEADER_LEN;
		size_t namesize = ch[C_NAMESIZE];
		size_t data_off = align4(name_off + namesize);
		size_t next_off = align4(data_off + ch[C_FILESIZE]);
		if (data_off > len || next_off > len)
			break;

		const char *name = base + name_off;
		// The name must end inside its field: it is printed and copied as
		// a string below.
		if (!namesize || !memchr(name, '\0', namesize))
			break;

		if ((ch[C_MODE] & S_IFMT_BITS) == S_IFREG_BITS && namesize >= pathlen &&
		    !memcmp(name, path, pathlen)) {
			const char *rest = name + pathlen;
			size_t restlen = strlen(rest);

			if (nextoff)
				*nextoff = (long)next_off;
			if (restlen > MAX_CPIO_FILE_NAME - 1)
				printk(KERN_WARNING "File %s exceeding MAX_CPIO_FILE_NAME [%d]\n", name,
				       MAX_CPIO_FILE_NAME);
			restlen = min(restlen, (size_t)MAX_CPIO_FILE_NAME - 1);
			memcpy(cd.name, rest, restlen);
			cd.name[restlen] = '\0';
			cd.data = (void *)(base + data_off);
			cd.size = ch[C_FILESIZE];
			return cd;
		}
		pos = next_off;
	}
	return cd;
}
