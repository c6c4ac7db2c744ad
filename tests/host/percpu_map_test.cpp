// The per-CPU allocator's chunk maps and first-chunk layout on the host:
// random allocations and frees against a plain model of the chunk, with
// the page hints, the chunk's longest run and the empty-page counts checked
// against a recomputation after every step; populated-only searches; and
// the layout of the first chunk for several CPU sets and distances, with
// its dump.
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/cpumask.h>
#include "../../mm/percpu_internal.h"

namespace {

constexpr int kBits = PCPU_BITS_PER_BLOCK;

int maxi(int a, int b) { return a > b ? a : b; }

struct ChunkFixture {
	struct pcpu_chunk *chunk;
	std::vector<struct list_head> slots;

	explicit ChunkFixture(int pages)
	{
		pcpu_unit_pages = pages;
		pcpu_nr_slots = maxi(fls((unsigned)(pages * (int)PAGE_SIZE)) - PCPU_SLOT_BASE_SHIFT + 2, 1) + 2;
		slots.resize(pcpu_nr_slots);
		for (auto &s : slots)
			INIT_LIST_HEAD(&s);
		pcpu_slot = slots.data();
		pcpu_nr_empty_pop_pages = 0;
		pcpu_reserved_chunk = nullptr;
		chunk = (struct pcpu_chunk *)calloc(1, sizeof(*chunk) + BITS_TO_LONGS(pages) * sizeof(long));
		chunk->nr_pages = pages;
		int bits = pages * kBits;
		chunk->used_bits = (unsigned long *)calloc(BITS_TO_LONGS(bits), sizeof(long));
		chunk->edge_bits = (unsigned long *)calloc(BITS_TO_LONGS(bits + 1), sizeof(long));
		chunk->page_hints = (struct pcpu_block_hint *)calloc(pages, sizeof(struct pcpu_block_hint));
		INIT_LIST_HEAD(&chunk->list);
		pcpu_chunk_maps_init(chunk);
		list_add(&chunk->list, &pcpu_slot[pcpu_chunk_slot_of(chunk)]);
	}
	~ChunkFixture()
	{
		free(chunk->used_bits);
		free(chunk->edge_bits);
		free(chunk->page_hints);
		free(chunk);
	}
};

// What the hints of a block must say, computed from the model.
struct Runs {
	int longest = 0, start = 0, head = 0, tail = 0, first = kBits;
};

bool better(int s, int cur) { return cur && (!s || __builtin_ctz(s) > __builtin_ctz(cur)); }

Runs block_runs(const std::vector<bool> &used, int block)
{
	Runs r;
	int base = block * kBits;
	for (int i = 0; i < kBits;) {
		if (used[base + i]) {
			i++;
			continue;
		}
		int j = i;
		while (j < kBits && !used[base + j])
			j++;
		if (i < r.first)
			r.first = i;
		if (i == 0)
			r.head = j;
		if (j == kBits)
			r.tail = j - i;
		if (j - i > r.longest || (j - i == r.longest && better(i, r.start))) {
			r.longest = j - i;
			r.start = i;
		}
		i = j;
	}
	return r;
}

void check_chunk(const ChunkFixture &f, const std::vector<bool> &used)
{
	struct pcpu_chunk *c = f.chunk;
	int bits = c->nr_pages * kBits, free_bits = 0, longest = 0, empty = 0;
	for (int i = 0; i < bits;) {
		if (used[i]) {
			i++;
			continue;
		}
		int j = i;
		while (j < bits && !used[j])
			j++;
		free_bits += j - i;
		if (j - i > longest)
			longest = j - i;
		for (int p = (i + kBits - 1) / kBits; p < j / kBits; p++)
			empty += test_bit(p, c->populated);
		i = j;
	}
	ASSERT_EQ(c->bytes_free, free_bits * PCPU_MIN_ALLOC_SIZE);
	ASSERT_EQ(c->longest_free, longest);
	ASSERT_EQ(c->pages_empty_populated, empty);
	ASSERT_EQ(pcpu_nr_empty_pop_pages, empty);
	for (int i = 0; i < bits; i++)
		ASSERT_EQ(test_bit(i, c->used_bits), (bool)used[i]) << "bit " << i;
	ASSERT_LE(c->lowest_free_bit, (int)find_next_zero_bit(c->used_bits, bits, 0));
	for (int b = 0; b < c->nr_pages; b++) {
		Runs r = block_runs(used, b);
		const struct pcpu_block_hint &h = c->page_hints[b];
		ASSERT_EQ(h.longest_run, r.longest) << "block " << b;
		ASSERT_EQ(h.longest_run_start, r.start) << "block " << b;
		ASSERT_EQ(h.head_run, r.head) << "block " << b;
		ASSERT_EQ(h.tail_run, r.tail) << "block " << b;
		ASSERT_LE(h.first_free_bit, r.first) << "block " << b;
	}
	// The chunk sits in the slot of its free size.
	bool listed = false;
	struct pcpu_chunk *pos;
	list_for_each_entry(pos, &pcpu_slot[pcpu_chunk_slot_of(c)], list) listed |= pos == c;
	ASSERT_TRUE(listed);
}

TEST(PercpuMap, RandomAllocationsMatchTheModel)
{
	ChunkFixture f(4);
	pcpu_chunk_mark_populated(f.chunk, 0, 2, false);
	std::vector<bool> used(4 * kBits, false);
	struct Area {
		int bit, bits;
	};
	std::vector<Area> areas;
	std::mt19937 rng(7);
	for (int step = 0; step < 3000; step++) {
		bool alloc = areas.empty() || rng() % 3 != 0;
		if (alloc) {
			int bits = 1 + (int)(rng() % 64);
			if (rng() % 20 == 0)
				bits = 1 + (int)(rng() % (2 * kBits));
			size_t align = 1UL << (rng() % 8);
			bool populated_only = rng() % 4 == 0;
			int start = pcpu_block_fit_find(f.chunk, bits, align, populated_only);
			// A brute-force search for the first fit.
			int expect = -1;
			for (int s = 0; s + bits <= 4 * kBits && expect < 0; s += (int)align) {
				bool ok = true;
				for (int i = s; i < s + bits && ok; i++)
					ok = !used[i] && (!populated_only || test_bit(i / kBits, f.chunk->populated));
				if (ok)
					expect = s;
			}
			ASSERT_EQ(start, expect) << "step " << step;
			if (start < 0)
				continue;
			int off = pcpu_area_alloc(f.chunk, bits, align, start);
			ASSERT_EQ(off, start * PCPU_MIN_ALLOC_SIZE);
			for (int i = start; i < start + bits; i++)
				used[i] = true;
			areas.push_back({start, bits});
		} else {
			size_t k = rng() % areas.size();
			pcpu_area_free(f.chunk, areas[k].bit * PCPU_MIN_ALLOC_SIZE);
			for (int i = areas[k].bit; i < areas[k].bit + areas[k].bits; i++)
				used[i] = false;
			areas.erase(areas.begin() + (long)k);
		}
		check_chunk(f, used);
		if (::testing::Test::HasFatalFailure())
			return;
	}
	for (const Area &a : areas)
		pcpu_area_free(f.chunk, a.bit * PCPU_MIN_ALLOC_SIZE);
	std::fill(used.begin(), used.end(), false);
	check_chunk(f, used);
	EXPECT_EQ(pcpu_chunk_slot_of(f.chunk), pcpu_nr_slots - 1);
	EXPECT_EQ(f.chunk->pages_empty_populated, 2);
}

TEST(PercpuMap, SlotsAndEmptyPages)
{
	ChunkFixture f(3);
	// The full-unit size takes the last slot, smaller sizes fls(size) - 3.
	EXPECT_EQ(pcpu_size_to_slot(3 * (int)PAGE_SIZE), pcpu_nr_slots - 1);
	EXPECT_EQ(pcpu_size_to_slot(4), 1);
	EXPECT_EQ(pcpu_size_to_slot(1024), 8);
	// An allocation that straddles two unpopulated pages, which are then
	// populated for it: nothing is empty.
	int off = pcpu_area_alloc(f.chunk, 8, 1, kBits - 4);
	EXPECT_EQ(off, (kBits - 4) * PCPU_MIN_ALLOC_SIZE);
	pcpu_chunk_mark_populated(f.chunk, 0, 2, true);
	EXPECT_EQ(f.chunk->pages_populated, 2);
	EXPECT_EQ(f.chunk->pages_empty_populated, 0);
	// A page populated ahead counts as empty.
	pcpu_chunk_mark_populated(f.chunk, 2, 3, false);
	EXPECT_EQ(f.chunk->pages_empty_populated, 1);
	EXPECT_EQ(pcpu_nr_empty_pop_pages, 1);
	// Freeing the area empties both pages.
	pcpu_area_free(f.chunk, off);
	EXPECT_EQ(f.chunk->pages_empty_populated, 3);
	pcpu_chunk_mark_depopulated(f.chunk, 1, 3);
	EXPECT_EQ(f.chunk->pages_empty_populated, 1);
	EXPECT_EQ(pcpu_nr_empty_pop_pages, 1);
	EXPECT_EQ(f.chunk->bytes_free, 3 * (int)PAGE_SIZE);
	EXPECT_EQ(f.chunk->longest_free, 3 * kBits);
}

// ---- First-chunk layout ----

int two_nodes(unsigned int a, unsigned int b) { return (a < 4) == (b < 4) ? 10 : 20; }
int one_node(unsigned int, unsigned int) { return 10; }

void *host_zalloc(size_t size) { return calloc(1, size); }
void host_release(void *ptr, size_t) { free(ptr); }

struct PossibleCpus {
	struct cpumask saved;
	unsigned int saved_ids;
	PossibleCpus(unsigned int count)
	{
		saved = __cpu_possible_mask;
		saved_ids = nr_cpu_ids;
		cpumask_clear(&__cpu_possible_mask);
		for (unsigned int cpu = 0; cpu < count; cpu++)
			cpumask_set_cpu(cpu, &__cpu_possible_mask);
		nr_cpu_ids = count;
	}
	~PossibleCpus()
	{
		__cpu_possible_mask = saved;
		nr_cpu_ids = saved_ids;
	}
};

TEST(PercpuLayout, UnitSizeOfTheDefaultRequest)
{
	PossibleCpus cpus(1);
	struct pcpu_layout *ai =
		pcpu_build_layout(126280, PERCPU_MODULE_RESERVE, PERCPU_DYNAMIC_RESERVE, PCPU_ATOM_SIZE, one_node,
		                  host_zalloc, host_release);
	ASSERT_NE(ai, nullptr);
	EXPECT_EQ(ai->unit_size, 196608u);
	EXPECT_EQ(ai->dyn_size, 62136u);
	EXPECT_EQ(ai->alloc_size, 196608u);
	ASSERT_EQ(ai->nr_groups, 1);
	EXPECT_EQ(ai->groups[0].unit_count, 1);
	EXPECT_EQ(ai->groups[0].cpu_map[0], 0);
	free(ai);

	// A small static section still gets the smallest dynamic region and a
	// one-page unit.
	PossibleCpus more(3);
	ai = pcpu_build_layout(4992, 8192, 100, PCPU_ATOM_SIZE, one_node, host_zalloc, host_release);
	ASSERT_NE(ai, nullptr);
	EXPECT_EQ(ai->unit_size, 65536u);
	EXPECT_EQ(ai->dyn_size, 65536u - 4992 - 8192);
	EXPECT_EQ(ai->groups[0].unit_count, 3);
	free(ai);
}

TEST(PercpuLayout, GroupsFollowTheDistances)
{
	PossibleCpus cpus(8);
	// A 16 KiB unit lets four units share one 64 KiB atom.
	struct pcpu_layout *ai = pcpu_build_layout(4096, 0, 12288, PCPU_ATOM_SIZE * 4, two_nodes,
	                                           host_zalloc, host_release);
	ASSERT_NE(ai, nullptr);
	ASSERT_EQ(ai->nr_groups, 2);
	EXPECT_EQ(ai->unit_size, 65536u);
	EXPECT_EQ(ai->alloc_size, 262144u);
	for (int g = 0; g < 2; g++) {
		ASSERT_EQ(ai->groups[g].unit_count, 4);
		for (int u = 0; u < 4; u++)
			EXPECT_EQ(ai->groups[g].cpu_map[u], g * 4 + u);
	}
	free(ai);

	// Three CPUs on one node with four units per allocation: the fourth
	// unit is marked unused.
	PossibleCpus three(3);
	ai = pcpu_build_layout(4096, 0, 12288, PCPU_ATOM_SIZE * 4, one_node, host_zalloc, host_release);
	ASSERT_NE(ai, nullptr);
	ASSERT_EQ(ai->nr_groups, 1);
	ASSERT_EQ(ai->groups[0].unit_count, 4);
	EXPECT_EQ(ai->groups[0].cpu_map[2], 2);
	EXPECT_EQ(ai->groups[0].cpu_map[3], PCPU_UNIT_UNUSED);
	free(ai);
}

TEST(PercpuLayout, DumpLines)
{
	PossibleCpus cpus(8);
	struct pcpu_layout *ai = pcpu_build_layout(4096, 0, 12288, PCPU_ATOM_SIZE, two_nodes, host_zalloc,
	                                           host_release);
	ASSERT_NE(ai, nullptr);
	host_log().clear();
	pcpu_layout_dump(KERN_INFO, ai);
	// The text without the level and continuation marks.
	std::string log;
	for (size_t i = 0; i < host_log().size(); i++) {
		if (host_log()[i] == '\001') {
			i++;
			continue;
		}
		log += host_log()[i];
	}
	EXPECT_NE(log.find("pcpu-alloc: s4096 r0 d61440 u65536 alloc=65536*1"), std::string::npos) << log;
	EXPECT_NE(log.find("pcpu-alloc: [0] 0 [0] 1 [0] 2 [0] 3 [1] 4 [1] 5 [1] 6 [1] 7 "),
	          std::string::npos)
		<< log;
	free(ai);
}

} // namespace
