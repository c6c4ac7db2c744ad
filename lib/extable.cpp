// Exception tables: sorting by instruction address, lookup, and trimming a
// module's entries for its freed init code. Entries hold displacements
// relative to their own fields, so moving an entry changes its values.
#include <zorva/kernel.h>
#include <zorva/extable.h>
#include <zorva/module.h>

namespace {

using entry = struct exception_table_entry;

bool insn_before(const entry *a, const entry *b) { return extable_insn(a) < extable_insn(b); }

// Exchanges two entries d bytes apart, keeping what each one points at.
void swap_entries(entry *a, entry *b)
{
	long d = (char *)b - (char *)a;
	entry tmp = *a;

	a->insn = b->insn + d;
	a->fixup = b->fixup + d;
	b->insn = tmp.insn - d;
	b->fixup = tmp.fixup - d;
}

// Heap sort: in place, no recursion, no allocation.
void sift_down(entry *base, size_t root, size_t count)
{
	for (;;) {
		size_t child = 2 * root + 1;
		if (child >= count)
			return;
		if (child + 1 < count && insn_before(&base[child], &base[child + 1]))
			child++;
		if (!insn_before(&base[root], &base[child]))
			return;
		swap_entries(&base[root], &base[child]);
		root = child;
	}
}

} // namespace

extern "C" {

void extable_sort(struct exception_table_entry *start, struct exception_table_entry *finish)
{
	size_t count = finish - start;

	for (size_t i = count / 2; i-- > 0;)
		sift_down(start, i, count);
	for (size_t end = count; end > 1; end--) {
		swap_entries(&start[0], &start[end - 1]);
		sift_down(start, 0, end - 1);
	}
}

// Binary search of a sorted table for the entry of instruction `value`.
const struct exception_table_entry *extable_search(const struct exception_table_entry *base,
                                                   size_t num, unsigned long value)
{
	size_t lo = 0, hi = num;

	while (lo < hi) {
		size_t mid = lo + (hi - lo) / 2;
		unsigned long insn = extable_insn(&base[mid]);
		if (insn == value)
			return &base[mid];
		if (insn < value)
			lo = mid + 1;
		else
			hi = mid;
	}
	return nullptr;
}

// Drops the entries whose instruction lies in the module's init area, from
// both ends of its sorted table.
void extable_trim_init(struct module *mod)
{
	unsigned long init_start = (unsigned long)mod->init_base;
	unsigned long init_end = init_start + mod->init_size;
	auto in_init = [&](const struct exception_table_entry *e) {
		unsigned long insn = extable_insn(e);
		return insn >= init_start && insn < init_end;
	};

	while (mod->num_exentries && in_init(&mod->extable[0])) {
		mod->extable++;
		mod->num_exentries--;
	}
	while (mod->num_exentries && in_init(&mod->extable[mod->num_exentries - 1]))
		mod->num_exentries--;
}

}
