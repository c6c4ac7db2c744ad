// The per-CPU allocator's records, shared by its files (and its host
// tests): chunks with their allocation and boundary maps and per-page
// hints, the first-chunk layout handed over by the architecture, the
// chunk-map operations and the layout builder.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/percpu.h>
#include <zorva/gfp.h>
#include <zorva/spinlock_types.h>
#include <asm/memory.h>

// One map bit stands for 4 bytes of a unit.
#define PCPU_MIN_ALLOC_SHIFT 2
#define PCPU_MIN_ALLOC_SIZE (1 << PCPU_MIN_ALLOC_SHIFT)
// One hint block is one page of map bits.
#define PCPU_BITS_PER_BLOCK ((int)(PAGE_SIZE >> PCPU_MIN_ALLOC_SHIFT))
// The largest single allocation and the smallest unit.
#define PCPU_MIN_UNIT_SIZE ((size_t)PAGE_SIZE)
// The smallest first dynamic region.
#define PERCPU_DYNAMIC_EARLY_SIZE ((size_t)12288)
// Slots: chunks are listed by free size, slot max(fls(size) - 3, 1).
#define PCPU_SLOT_BASE_SHIFT 5
// Empty populated pages below which the balance work populates more, and
// how many it keeps populated ahead.
#define PCPU_EMPTY_POP_PAGES_LOW 2
#define PCPU_EMPTY_POP_PAGES_HIGH 4
// A unit of the first-chunk layout that serves no CPU.
#define PCPU_UNIT_UNUSED ((int)CONFIG_NR_CPUS)

// Free-space hint of one page of a chunk's map, in bits within the page.
struct pcpu_block_hint {
	int longest_run;       // largest free run
	int longest_run_start;
	int head_run;          // free run touching the block start
	int tail_run;          // free run touching the block end
	int first_free_bit;    // no free bit lies below it
};

struct pcpu_chunk {
	struct list_head list;  // in its slot list
	int bytes_free;         // per unit
	int longest_free;       // largest known free run, in bits
	int longest_free_start;
	void *base_addr;        // address of unit 0
	unsigned long *used_bits;  // one bit per 4 bytes of a unit
	unsigned long *edge_bits;  // start of each area and the bit after its end
	struct pcpu_block_hint *page_hints;
	void *data;             // the vmalloc areas of a dynamic chunk
	int lowest_free_bit;
	bool immutable;         // a first-chunk region: never (de)populated
	int head_hidden, tail_hidden;
	int nr_pages;
	int pages_populated;
	int pages_empty_populated;
	unsigned long populated[]; // one bit per page of a unit
};

static inline int pcpu_chunk_map_bits(const struct pcpu_chunk *chunk)
{
	return chunk->nr_pages * PCPU_BITS_PER_BLOCK;
}

// The first-chunk layout: groups of units by NUMA proximity, each group one
// block of boot memory of unit_count units.
struct pcpu_layout_group {
	int unit_count;
	unsigned long group_offset; // from the lowest group
	int *cpu_map;               // CPU of each unit, or PCPU_UNIT_UNUSED
};

struct pcpu_layout {
	size_t static_size;
	size_t reserved_size;
	size_t dyn_size;
	size_t unit_size;
	size_t atom_size;
	size_t alloc_size;
	size_t record_size; // bytes of this record with its groups and maps
	int nr_groups;
	struct pcpu_layout_group groups[];
};


__BEGIN_C
// ---- Chunk maps (mm/percpu_map.cpp) ----
// Guards the chunk maps and the slot lists (taken with interrupts saved).
extern spinlock_t pcpu_lock;
// Set by the first-chunk set-up: pages per unit and the slot count.
extern int pcpu_unit_pages;
extern int pcpu_nr_slots;
// Empty populated pages of every chunk but the reserved one.
extern int pcpu_nr_empty_pop_pages;
extern struct pcpu_chunk *pcpu_reserved_chunk;
extern struct list_head *pcpu_slot;

int pcpu_size_to_slot(int size);
int pcpu_chunk_slot_of(const struct pcpu_chunk *chunk);
// Puts a chunk whose free size changed into its slot list.
void pcpu_chunk_move_slot(struct pcpu_chunk *chunk, int old_slot);
// Sets up the maps and hints of a chunk of nr_pages pages with everything
// free and nothing populated.
void pcpu_chunk_maps_init(struct pcpu_chunk *chunk);
// The first start bit of a free, aligned run of bits (in populated pages
// only when asked), or -1.
int pcpu_block_fit_find(struct pcpu_chunk *chunk, int bits, size_t bit_align, bool populated_only);
// Allocates bits at or after start (at most one block past it); the byte
// offset, or -1.
int pcpu_area_alloc(struct pcpu_chunk *chunk, int bits, size_t bit_align, int start);
// Marks [bit, bit + bits) allocated, keeping the hints and counts; the
// chunk stays in its slot list.
void pcpu_area_claim(struct pcpu_chunk *chunk, int bit, int bits);
// Frees the area that starts at the byte offset.
void pcpu_area_free(struct pcpu_chunk *chunk, int off);
// Marks pages [first, end) populated; for an allocation the empty-page
// counts stay (the pages are about to be used).
void pcpu_chunk_mark_populated(struct pcpu_chunk *chunk, int first, int end, bool for_alloc);
void pcpu_chunk_mark_depopulated(struct pcpu_chunk *chunk, int first, int end);
// Recomputes a block's hint from its map, and the chunk's longest free run
// and empty populated pages from the blocks.
void pcpu_block_hint_refresh(struct pcpu_chunk *chunk, int block);
void pcpu_chunk_hint_refresh(struct pcpu_chunk *chunk);

// ---- The allocator (mm/percpu.cpp) ----
// Set by the first-chunk set-up: the unit size, the atom size, the size of
// a chunk record, the groups with their offsets and sizes, the units, each
// CPU's unit, and the CPUs with the lowest and highest unit.
extern int pcpu_unit_size;
extern size_t pcpu_atom_size;
extern size_t pcpu_chunk_struct_size;
extern int pcpu_nr_groups;
extern int pcpu_nr_units;
extern unsigned long *pcpu_group_offsets;
extern unsigned long *pcpu_group_sizes;
extern unsigned int *pcpu_unit_map;
extern unsigned int pcpu_low_unit_cpu, pcpu_high_unit_cpu;

// ---- Dynamic chunks (mm/percpu_vm.cpp) ----
// A chunk of kernel virtual areas, empty and unpopulated, or null.
struct pcpu_chunk *pcpu_chunk_create(gfp_t gfp);
void pcpu_chunk_destroy(struct pcpu_chunk *chunk);
// Gives pages [first, end) of every unit backing: 0 or -ENOMEM (pcpu_lock
// not held, pcpu_alloc_mutex held).
int pcpu_chunk_populate(struct pcpu_chunk *chunk, int first, int end);
void pcpu_chunk_depopulate(struct pcpu_chunk *chunk, int first, int end);
// The address of a page of a CPU's unit.
static inline unsigned long pcpu_unit_page_addr(const struct pcpu_chunk *chunk, unsigned int cpu,
                                                int page)
{
	return (unsigned long)chunk->base_addr + pcpu_unit_offsets[cpu] + ((unsigned long)page << PAGE_SHIFT);
}

// ---- First-chunk layout (mm/percpu_layout.cpp) ----
// Builds the layout for the possible CPUs: the units grouped by distance
// (at most 10 both ways), the unit size and the units per allocation; null
// when the record cannot be allocated. alloc(size) gives zeroed memory,
// release(ptr, size) gives back scratch memory.
struct pcpu_layout *pcpu_build_layout(size_t static_size, size_t reserved_size, size_t dyn_size,
                                      size_t atom_size, pcpu_cpu_distance_fn cpu_distance,
                                      void *(*alloc)(size_t size),
                                      void (*release)(void *ptr, size_t size));
// The first-chunk set-up: checks the layout, records the units and groups
// and makes the reserved and first dynamic regions from base_addr (unit 0).
int pcpu_first_chunk_setup(const struct pcpu_layout *ai, void *base_addr);
extern struct pcpu_chunk *pcpu_first_chunk;
// Prints the layout at the log level.
void pcpu_layout_dump(const char *lvl, const struct pcpu_layout *ai);
__END_C
