// Flexible arrays. Element i lives either in the header's pointer area (when
// the whole array fits there) at i * element_size, or in part
// i / elems_per_part at (i - part * elems_per_part) * element_size. Parts
// are allocated on first use and filled with the free poison, so that
// flex_array_shrink can tell which parts hold nothing any more.
#include <zorva/flex_array.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/errno.h>

struct flex_array_part {
	char elements[FLEX_ARRAY_PART_SIZE];
};

static_assert(sizeof(struct flex_array) == FLEX_ARRAY_BASE_SIZE);
static_assert(FLEX_ARRAY_BASE_BYTES_LEFT == 65512 && FLEX_ARRAY_NR_BASE_PTRS == 8189);

namespace {

bool elements_fit_in_base(const struct flex_array *fa)
{
	return (size_t)fa->element_size * fa->total_nr_elements <= FLEX_ARRAY_BASE_BYTES_LEFT;
}

unsigned int fa_element_to_part_nr(const struct flex_array *fa, unsigned int element_nr)
{
	return reciprocal_divide(element_nr, fa->reciprocal_elems);
}

size_t index_inside_part(const struct flex_array *fa, unsigned int element_nr,
                         unsigned int part_nr)
{
	size_t part_index = element_nr - part_nr * (unsigned int)fa->elems_per_part;
	return part_index * fa->element_size;
}

struct flex_array_part *base_part(struct flex_array *fa)
{
	return (struct flex_array_part *)&fa->parts[0];
}

// The part, allocated (and poisoned unless zeroed memory was asked for) when
// it is missing; null when that fails.
struct flex_array_part *fa_get_part(struct flex_array *fa, unsigned int part_nr, gfp_t flags)
{
	struct flex_array_part *part = fa->parts[part_nr];

	if (!part) {
		part = (struct flex_array_part *)kmalloc(sizeof(struct flex_array_part), flags);
		if (!part)
			return nullptr;
		if (!(flags & __GFP_ZERO))
			memset(part, FLEX_ARRAY_FREE, sizeof(struct flex_array_part));
		fa->parts[part_nr] = part;
	}
	return part;
}

bool part_is_free(const struct flex_array_part *part)
{
	for (size_t i = 0; i < sizeof(struct flex_array_part); i++)
		if (part->elements[i] != FLEX_ARRAY_FREE)
			return false;
	return true;
}

} // namespace

extern "C" {

struct flex_array *flex_array_alloc(int element_size, unsigned int total, gfp_t flags)
{
	int elems_per_part = 0;
	struct reciprocal_value reciprocal_elems = {};

	if (element_size)
		elems_per_part = (int)FLEX_ARRAY_ELEMENTS_PER_PART(element_size);
	// Elements larger than a part give no elements per part, and no
	// reciprocal (it would divide by zero): such an array can hold nothing.
	if (elems_per_part)
		reciprocal_elems = reciprocal_value(elems_per_part);
	if ((u64)total > (u64)FLEX_ARRAY_NR_BASE_PTRS * elems_per_part)
		return nullptr;

	struct flex_array *ret = (struct flex_array *)kzalloc(sizeof(struct flex_array), flags);
	if (!ret)
		return nullptr;
	ret->element_size = element_size;
	ret->total_nr_elements = (int)total;
	ret->elems_per_part = elems_per_part;
	ret->reciprocal_elems = reciprocal_elems;
	if (elements_fit_in_base(ret) && !(flags & __GFP_ZERO))
		memset(&ret->parts[0], FLEX_ARRAY_FREE, FLEX_ARRAY_BASE_BYTES_LEFT);
	return ret;
}

void flex_array_free_parts(struct flex_array *fa)
{
	if (elements_fit_in_base(fa))
		return;
	for (size_t part_nr = 0; part_nr < FLEX_ARRAY_NR_BASE_PTRS; part_nr++)
		kfree(fa->parts[part_nr]);
}

void flex_array_free(struct flex_array *fa)
{
	flex_array_free_parts(fa);
	kfree(fa);
}

int flex_array_put(struct flex_array *fa, unsigned int element_nr, void *src, gfp_t flags)
{
	unsigned int part_nr = 0;
	struct flex_array_part *part;

	if (element_nr >= (unsigned int)fa->total_nr_elements)
		return -ENOSPC;
	if (!fa->element_size)
		return 0;
	if (elements_fit_in_base(fa)) {
		part = base_part(fa);
	} else {
		part_nr = fa_element_to_part_nr(fa, element_nr);
		part = fa_get_part(fa, part_nr, flags);
		if (!part)
			return -ENOMEM;
	}
	memcpy(&part->elements[index_inside_part(fa, element_nr, part_nr)], src, fa->element_size);
	return 0;
}

int flex_array_clear(struct flex_array *fa, unsigned int element_nr)
{
	unsigned int part_nr = 0;
	struct flex_array_part *part;

	if (element_nr >= (unsigned int)fa->total_nr_elements)
		return -ENOSPC;
	if (!fa->element_size)
		return 0;
	if (elements_fit_in_base(fa)) {
		part = base_part(fa);
	} else {
		part_nr = fa_element_to_part_nr(fa, element_nr);
		part = fa->parts[part_nr];
		if (!part)
			return -EINVAL;
	}
	memset(&part->elements[index_inside_part(fa, element_nr, part_nr)], FLEX_ARRAY_FREE,
	       fa->element_size);
	return 0;
}

int flex_array_prealloc(struct flex_array *fa, unsigned int start, unsigned int nr_elements,
                        gfp_t flags)
{
	unsigned int total = (unsigned int)fa->total_nr_elements;

	if (!start && !nr_elements)
		return 0;
	if (start >= total)
		return -ENOSPC;
	if (!nr_elements)
		return 0;
	// The range must end inside the array; compared without computing the
	// end, which could wrap around for a huge count.
	if (nr_elements > total - start)
		return -ENOSPC;
	if (!fa->element_size || elements_fit_in_base(fa))
		return 0;

	unsigned int start_part = fa_element_to_part_nr(fa, start);
	unsigned int end_part = fa_element_to_part_nr(fa, start + nr_elements - 1);
	for (unsigned int part_nr = start_part; part_nr <= end_part; part_nr++)
		if (!fa_get_part(fa, part_nr, flags))
			return -ENOMEM;
	return 0;
}

void *flex_array_get(struct flex_array *fa, unsigned int element_nr)
{
	unsigned int part_nr = 0;
	struct flex_array_part *part;

	if (!fa->element_size)
		return nullptr;
	if (element_nr >= (unsigned int)fa->total_nr_elements)
		return nullptr;
	if (elements_fit_in_base(fa)) {
		part = base_part(fa);
	} else {
		part_nr = fa_element_to_part_nr(fa, element_nr);
		part = fa->parts[part_nr];
		if (!part)
			return nullptr;
	}
	return &part->elements[index_inside_part(fa, element_nr, part_nr)];
}

void *flex_array_get_ptr(struct flex_array *fa, unsigned int element_nr)
{
	void **tmp = (void **)flex_array_get(fa, element_nr);

	return tmp ? *tmp : nullptr;
}

int flex_array_shrink(struct flex_array *fa)
{
	int ret = 0;

	if (!fa->total_nr_elements || !fa->element_size)
		return 0;
	if (elements_fit_in_base(fa))
		return 0;
	for (size_t part_nr = 0; part_nr < FLEX_ARRAY_NR_BASE_PTRS; part_nr++) {
		struct flex_array_part *part = fa->parts[part_nr];

		if (part && part_is_free(part)) {
			fa->parts[part_nr] = nullptr;
			kfree(part);
			ret++;
		}
	}
	return ret;
}

}
