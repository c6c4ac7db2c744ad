// Translation of a bus address into a CPU physical address, shared by the
// live tree (address.cpp) and the flattened tree read before the live one
// exists (fdt_address.cpp).
//
// An address of a node is in its parent bus's address space. Climbing one
// level, the bus node's ranges property ("ranges", or "dma-ranges" for DMA)
// maps it into the space of the bus node's own parent; at the root the
// address is the CPU's. The cell operations of each bus kind and the
// climbing loop are the same for both tree forms; only how a tree is walked
// and what its messages say differ.
#pragma once

#include <zorva/of.h>
#include <zorva/of_fdt.h>
#include <zorva/printk.h>

namespace dt_translate {

// Addresses are handled in a buffer of this many cells.
constexpr int kMaxAddrCells = 4;

inline bool addr_count_ok(int na) { return na > 0 && na <= kMaxAddrCells; }
inline bool counts_ok(int na, int ns) { return addr_count_ok(na) && ns > 0; }

// The messages of one tree form: their prefix, and whether they are the flat
// tree's wording.
struct Log {
	const char *prefix;
	bool flat;
};

// The cell operations of a bus kind.
struct BusCells {
	// The offset of `addr` inside the range entry `range`, or OF_BAD_ADDR.
	u64 (*map)(const __be32 *addr, const __be32 *range, int na, int ns, int pna, const Log &log);
	// Adds `offset` to the address in `addr` (na cells); 0 on success.
	int (*translate)(__be32 *addr, u64 offset, int na);
	// The resource flags an address carries.
	unsigned long (*get_flags)(const __be32 *addr);
};

extern const BusCells default_cells;
extern const BusCells isa_cells;
extern const BusCells pci_cells;

// One level: carries `addr` from the address space of a bus node's children
// (bus kind `bus`, na and ns cells) into that of its parent (kind `pbus`, pna
// address cells) through the bus node's ranges property (`ranges`, rlen
// bytes; none when the property is missing). False when it cannot.
bool translate_one(__be32 *addr, const __be32 *ranges, int rlen, const BusCells &bus,
                   const BusCells &pbus, int na, int ns, int pna, const Log &log);

// The climb from the first bus up to the root. The walker knows the tree:
//   bool up()                      - one level up; false at the root
//   bool indirect(addr, na, &out)  - the bus node is an indirect-I/O host
//   bool parent_bus(&pbus, &pna, &pns) - the next bus up, false (after its
//                                    message) on bad cell counts
//   const __be32 *ranges(rangeprop, &rlen) - the bus node's ranges property
template <typename Walker>
u64 climb(Walker &w, __be32 *addr, int na, int ns, const BusCells *bus, const char *rangeprop,
          const Log &log)
{
	for (;;) {
		if (!w.up()) {
			printk(KERN_DEBUG "%sreached root node\n", log.prefix);
			return of_read_number(addr, na);
		}
		u64 result;
		if (w.indirect(addr, na, &result))
			return result;
		const BusCells *pbus;
		int pna, pns;
		if (!w.parent_bus(&pbus, &pna, &pns))
			return OF_BAD_ADDR;
		int rlen = 0;
		const __be32 *ranges = w.ranges(rangeprop, &rlen);
		if (!translate_one(addr, ranges, rlen, *bus, *pbus, na, ns, pna, log))
			return OF_BAD_ADDR;
		na = pna;
		ns = pns;
		bus = pbus;
	}
}

} // namespace dt_translate
