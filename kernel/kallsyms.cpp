// Kernel symbol lookup. The build links a compressed table of every text and
// data symbol of the image (scripts/gen-kallsyms.py): sorted 32-bit offsets
// from a base address, and names as token strings whose first character is
// the symbol's type letter.
#include <zorva/kallsyms.h>
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/sprintf.h>
#include <zorva/printk.h>
#include <zorva/init.h>
#include <zorva/module.h>

extern "C" {
extern const u64 kallsyms_num_syms;
extern const u64 kallsyms_relative_base;
extern const u32 kallsyms_offsets[];
extern const u8 kallsyms_names[];
extern const u64 kallsyms_markers[];
extern const char kallsyms_token_table[];
extern const u16 kallsyms_token_index[];
}

namespace {

unsigned long sym_address(u64 i) { return kallsyms_relative_base + kallsyms_offsets[i]; }

// Expands the record at `off` into `result` (at most maxlen - 1 characters,
// the type letter dropped and returned in *type); returns the next record's
// offset.
unsigned expand_symbol(unsigned off, char *result, size_t maxlen, char *type)
{
	const u8 *data = &kallsyms_names[off];
	unsigned len = *data++;
	unsigned next = off + len + 1;
	bool skipped_type = false;
	size_t n = 0;

	while (len--) {
		const char *tok = &kallsyms_token_table[kallsyms_token_index[*data++]];
		for (; *tok; tok++) {
			if (!skipped_type) {
				if (type)
					*type = *tok;
				skipped_type = true;
				continue;
			}
			if (n + 1 < maxlen)
				result[n++] = *tok;
		}
	}
	if (maxlen)
		result[n] = 0;
	return next;
}

// Offset of symbol `pos` in the name stream: from the nearest marker on.
unsigned name_offset(u64 pos)
{
	unsigned off = kallsyms_markers[pos >> 8];
	for (u64 i = pos & ~0xffULL; i < pos; i++)
		off += kallsyms_names[off] + 1;
	return off;
}

bool in_image(unsigned long addr) { return addr >= (unsigned long)_text && addr < (unsigned long)_end; }

// Index of the first symbol (of its aliases) at or below addr.
u64 symbol_pos(unsigned long addr, unsigned long *size, unsigned long *offset)
{
	u64 low = 0, high = kallsyms_num_syms;
	while (high - low > 1) {
		u64 mid = low + (high - low) / 2;
		if (sym_address(mid) <= addr)
			low = mid;
		else
			high = mid;
	}
	while (low && sym_address(low - 1) == sym_address(low))
		low--;
	unsigned long start = sym_address(low);
	unsigned long end = 0;
	for (u64 i = low + 1; i < kallsyms_num_syms; i++) {
		if (sym_address(i) > start) {
			end = sym_address(i);
			break;
		}
	}
	if (!end)
		end = (addr >= (unsigned long)_sinittext && addr < (unsigned long)_einittext)
		              ? (unsigned long)_einittext
		              : (unsigned long)_end;
	if (size)
		*size = end - start;
	if (offset)
		*offset = addr - start;
	return low;
}

int format_symbol(char *buffer, unsigned long address, bool with_offset, int add_offset)
{
	char name[KSYM_NAME_LEN];
	char *modname = nullptr;
	unsigned long size, offset;
	if (!kallsyms_resolve_address(address, &size, &offset, &modname, name))
		return snprintf(buffer, KSYM_SYMBOL_LEN, "0x%lx", address - add_offset);
	int len = snprintf(buffer, KSYM_SYMBOL_LEN, "%s", name);
	if (with_offset)
		len += snprintf(buffer + len, KSYM_SYMBOL_LEN - len, "+%#lx/%#lx", offset + add_offset, size);
	if (modname)
		len += snprintf(buffer + len, KSYM_SYMBOL_LEN - len, " [%s]", modname);
	return len;
}

} // namespace

extern "C" {

const char *kallsyms_resolve_address(unsigned long addr, unsigned long *size, unsigned long *offset,
                                     char **modname, char *namebuf)
{
	namebuf[KSYM_NAME_LEN - 1] = 0;
	namebuf[0] = 0;
	if (in_image(addr) && kallsyms_num_syms && addr >= sym_address(0)) {
		u64 pos = symbol_pos(addr, size, offset);
		expand_symbol(name_offset(pos), namebuf, KSYM_NAME_LEN, nullptr);
		if (modname)
			*modname = nullptr;
		return namebuf;
	}
	const char *ret = module_address_lookup(addr, size, offset, modname, namebuf);
	if (!ret)
		ret = bpf_address_lookup(addr, size, offset, modname, namebuf);
	return ret;
}

int sprint_symbol(char *buffer, unsigned long address) { return format_symbol(buffer, address, true, 0); }

int sprint_symbol_no_offset(char *buffer, unsigned long address)
{
	return format_symbol(buffer, address, false, 0);
}

// A return address may point just past the end of a function that ends in a
// call; the caller is the symbol holding the byte before it.
int kallsyms_format_return_address(char *buffer, unsigned long address)
{
	return format_symbol(buffer, address - 1, true, 1);
}

void __print_symbol(const char *fmt, unsigned long address)
{
	char buffer[KSYM_SYMBOL_LEN];
	sprint_symbol(buffer, address);
	printk(fmt, buffer);
}

unsigned long kallsyms_lookup_name(const char *name)
{
	char namebuf[KSYM_NAME_LEN];
	unsigned off = 0;
	for (u64 i = 0; i < kallsyms_num_syms; i++) {
		off = expand_symbol(off, namebuf, sizeof(namebuf), nullptr);
		if (!strcmp(namebuf, name))
			return sym_address(i);
	}
	return module_symbol_address_by_name(name);
}

int kallsyms_on_each_symbol(int (*fn)(void *, const char *, struct module *, unsigned long), void *data)
{
	char namebuf[KSYM_NAME_LEN];
	unsigned off = 0;
	for (u64 i = 0; i < kallsyms_num_syms; i++) {
		off = expand_symbol(off, namebuf, sizeof(namebuf), nullptr);
		int ret = fn(data, namebuf, nullptr, sym_address(i));
		if (ret)
			return ret;
	}
	return module_kallsyms_on_each_symbol(fn, data);
}

const char *kallsyms_name_of_address(unsigned long addr, char *namebuf)
{
	return kallsyms_resolve_address(addr, nullptr, nullptr, nullptr, namebuf);
}

int kallsyms_symbol_extent_of_address(unsigned long addr, unsigned long *size, unsigned long *offset)
{
	char namebuf[KSYM_NAME_LEN];
	return kallsyms_resolve_address(addr, size, offset, nullptr, namebuf) ? 1 : 0;
}

// The debugger's walk over the kernel symbols: position 0 starts again.
const char *kallsyms_walk_for_debugger(unsigned int pos, char *namebuf, char *type, unsigned long *addr)
{
	static unsigned walk_off;
	static unsigned walk_pos;
	if (pos == 0 || pos != walk_pos) {
		walk_pos = pos;
		walk_off = pos < kallsyms_num_syms ? name_offset(pos) : 0;
	}
	if (pos >= kallsyms_num_syms)
		return nullptr;
	walk_off = expand_symbol(walk_off, namebuf, KSYM_NAME_LEN, type);
	if (addr)
		*addr = sym_address(pos);
	walk_pos = pos + 1;
	return namebuf;
}
}
