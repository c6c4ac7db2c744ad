// Pointer extensions that print the names of kernel objects: directory
// entries and open files ('d', 'D'), block devices ('g') and device-tree
// nodes ('OF').
#include <zorva/dcache.h>
#include <zorva/file.h>
#include <zorva/bdev.h>
#include <zorva/genhd.h>
#include <zorva/of.h>
#include <zorva/rcupdate.h>
#include <zorva/string.h>
#include "char_class.h"
#include "pointer_format.h"

namespace pointer_format {

namespace {

constexpr uintptr_t kNullPageEnd = 65536;

} // namespace

// Up to four trailing components of the entry's path, joined by '/'. The
// names are read inside an RCU read section: they may be stale after a
// rename, but never freed under the reader.
char *emit_dentry_name(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt)
{
	const auto *d = (const struct dentry *)ptr;
	const char *names[4];
	int depth = 1;
	int count = 0;

	if (fmt[1] >= '2' && fmt[1] <= '4')
		depth = fmt[1] - '0';

	rcu_read_lock();
	while (count < depth) {
		const struct dentry *parent = READ_ONCE(d->d_parent_dentry);
		names[count] = READ_ONCE(d->d_qname.hn_text);
		if (parent == d) {
			// The root: its own name only when it is the whole text, so
			// that a name right under it prints as "/name".
			if (count)
				names[count] = "";
			count++;
			break;
		}
		count++;
		d = parent;
	}

	// Outermost first; at most `precision` characters.
	int n = 0;
	const char *s = names[--count];
	while (n != spec.precision) {
		char c = *s++;
		if (!c) {
			if (!count)
				break;
			c = '/';
			s = names[--count];
		}
		buf = put_char(buf, end, c);
		n++;
	}
	rcu_read_unlock();
	return pad_field(buf, n, end, spec);
}

char *emit_file_name(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt)
{
	const auto *file = (const struct file *)ptr;
	return emit_dentry_name(buf, end, file->f_location.p_dentry, spec, fmt);
}

// The disk name, then a partition's number, with a 'p' between the two when
// the disk name ends in a digit ("sda1", "nvme0n1p2").
char *emit_bdev_name(char *buf, char *end, const void *ptr, format_spec spec)
{
	const auto *bdev = (const struct bdev *)ptr;
	const char *name = bdev->bd_gendisk->name;
	const int partno = bdev->bd_partition->partno;

	buf = emit_string(buf, end, name, spec);
	if (partno) {
		const size_t len = strlen(name);
		if (len && char_class::is_digit(name[len - 1]))
			buf = put_char(buf, end, 'p');
		buf = emit_number(buf, end, partno, spec);
	}
	return buf;
}

namespace {

// The value of the node's property `name`, or null.
const struct dt_property *dt_find_property(const struct dt_node *node, const char *name)
{
	for (const struct dt_property *prop = node->properties; prop; prop = prop->next)
		if (!strcmp(prop->name, name))
			return prop;
	return nullptr;
}

// The last component of a full path ("serial@1000" of "/soc/serial@1000").
const char *path_basename(const char *path)
{
	const char *slash = strrchr(path, '/');
	return slash ? slash + 1 : path;
}

// The full path, built from the parent links: "/" for the root, else '/'
// and the last component of every level below the root.
char *emit_dt_full_path(char *buf, char *end, const struct dt_node *node, format_spec str)
{
	if (!node->parent)
		return emit_string(buf, end, "/", str);

	int depth = 0;
	for (const struct dt_node *p = node->parent; p->parent; p = p->parent)
		depth++;
	for (; depth >= 0; depth--) {
		const struct dt_node *level = node;
		for (int up = 0; up < depth; up++)
			level = level->parent;
		buf = emit_string(buf, end, "/", str);
		buf = emit_string(buf, end, path_basename(level->full_name), str);
	}
	return buf;
}

bool dt_flag(const struct dt_node *node, int bit) { return READ_ONCE(node->flags) & (1UL << bit); }

constexpr char kDtNodeLetters[] = "fnpPFcC";

bool is_dt_node_letter(char c) { return c && strchr(kDtNodeLetters, c); }

} // namespace

// 'OF' and a list of letters, each printing one property of the node, the
// pieces separated by ':'. The pieces take the precision of the conversion
// but no width; the whole is then padded to the width.
char *emit_dt_node(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt)
{
	const auto *node = (const struct dt_node *)ptr;
	char *const start = buf;

	if ((uintptr_t)node < kNullPageEnd)
		return emit_string(buf, end, "(null)", spec);

	format_spec str = spec;
	str.width = -1;
	str.flags = 0;

	fmt += 2;
	if (!is_dt_node_letter(*fmt))
		fmt = "f";

	for (bool first = true; is_dt_node_letter(*fmt); fmt++, first = false) {
		if (!first)
			buf = put_char(buf, end, ':');
		switch (*fmt) {
		case 'f':
			buf = emit_dt_full_path(buf, end, node, str);
			break;
		case 'n':
			buf = emit_string(buf, end, node->name, str);
			break;
		case 'p':
			buf = emit_number(buf, end, node->phandle, decimal_spec());
			break;
		case 'P': {
			const char *base = path_basename(node->full_name);
			buf = emit_string(buf, end, *base ? base : "/", str);
			break;
		}
		case 'F': {
			const char flags[5] = {dt_flag(node, DT_FLAG_DYNAMIC) ? 'D' : '-',
			                       dt_flag(node, DT_FLAG_DETACHED) ? 'd' : '-',
			                       dt_flag(node, DT_FLAG_POPULATED) ? 'P' : '-',
			                       dt_flag(node, DT_FLAG_POPULATED_BUS) ? 'B' : '-', '\0'};
			buf = emit_string(buf, end, flags, str);
			break;
		}
		case 'c':
		case 'C': {
			// The strings of "compatible", each NUL-terminated inside the
			// property's length.
			const struct dt_property *prop = dt_find_property(node, "compatible");
			if (!prop || prop->length <= 0 || !prop->value)
				break;
			const char *s = (const char *)prop->value;
			const char *const send = s + prop->length;
			bool many = false;
			while (s < send) {
				const size_t len = strnlen(s, send - s);
				if (len == (size_t)(send - s))
					break; // not terminated inside the property
				if (*fmt == 'c') {
					buf = emit_string(buf, end, s, str);
					break;
				}
				if (many)
					buf = emit_string(buf, end, ",", str);
				buf = emit_string(buf, end, "\"", str);
				buf = emit_string(buf, end, s, str);
				buf = emit_string(buf, end, "\"", str);
				many = true;
				s += len + 1;
			}
			break;
		}
		}
	}
	return pad_field(buf, buf - start, end, spec);
}

} // namespace pointer_format
