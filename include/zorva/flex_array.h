// Flexible arrays: a large, sparsely filled array of fixed-size elements
// built from page-sized parts, so that no allocation is larger than one page.
// The header is itself one page; it holds the geometry and the part pointers,
// or, when the whole array fits there, the elements themselves. Bytes that
// hold no element read FLEX_ARRAY_FREE.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/reciprocal_div.h>

#define FLEX_ARRAY_PART_SIZE (1UL << CONFIG_PAGE_SHIFT)
#define FLEX_ARRAY_BASE_SIZE (1UL << CONFIG_PAGE_SHIFT)
// The poison of bytes that hold no element.
#define FLEX_ARRAY_FREE 0x6c

struct flex_array_part;

struct flex_array {
	union {
		struct {
			int element_size;
			int total_nr_elements;
			int elems_per_part;
			// Turns the division by elems_per_part into a multiplication.
			struct reciprocal_value reciprocal_elems;
			struct flex_array_part *parts[];
		};
		char padding[FLEX_ARRAY_BASE_SIZE];
	};
};

#define FLEX_ARRAY_BASE_BYTES_LEFT (FLEX_ARRAY_BASE_SIZE - __builtin_offsetof(struct flex_array, parts))
#define FLEX_ARRAY_NR_BASE_PTRS (FLEX_ARRAY_BASE_BYTES_LEFT / sizeof(struct flex_array_part *))
#define FLEX_ARRAY_ELEMENTS_PER_PART(size) (FLEX_ARRAY_PART_SIZE / (size))

__BEGIN_C
struct flex_array *flex_array_alloc(int element_size, unsigned int total, gfp_t flags);
int flex_array_prealloc(struct flex_array *fa, unsigned int start, unsigned int nr_elements,
                        gfp_t flags);
void flex_array_free(struct flex_array *fa);
void flex_array_free_parts(struct flex_array *fa);
int flex_array_put(struct flex_array *fa, unsigned int element_nr, void *src, gfp_t flags);
int flex_array_clear(struct flex_array *fa, unsigned int element_nr);
void *flex_array_get(struct flex_array *fa, unsigned int element_nr);
int flex_array_shrink(struct flex_array *fa);
void *flex_array_get_ptr(struct flex_array *fa, unsigned int element_nr);
__END_C

#define flex_array_put_ptr(fa, nr, src, gfp) flex_array_put(fa, nr, (void *)&(src), gfp)
