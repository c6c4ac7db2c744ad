// The cell operations of the bus kinds and the one-level step of address
// translation, shared by the live and the flattened tree.
#include "translate.h"

#include <zorva/ioport.h>
#include <zorva/string.h>

namespace dt_translate {

namespace {

constexpr u32 kPciSpaceIo = 1;

// The offset of `da` inside [cp, cp + s), or OF_BAD_ADDR.
u64 offset_in(u64 cp, u64 s, u64 da)
{
	if (da < cp || da - cp >= s)
		return OF_BAD_ADDR;
	return da - cp;
}

u64 default_map(const __be32 *addr, const __be32 *range, int na, int ns, int pna, const Log &log)
{
	u64 cp = of_read_number(range, na);
	u64 s = of_read_number(range + na + pna, ns);
	u64 da = of_read_number(addr, na);
	printk(KERN_DEBUG "%sdefault map, cp=%llx, s=%llx, da=%llx\n", log.prefix, cp, s, da);
	return offset_in(cp, s, da);
}

int default_translate(__be32 *addr, u64 offset, int na)
{
	u64 a = of_read_number(addr, na) + offset;
	memset(addr, 0, na * sizeof(*addr));
	if (na > 1)
		addr[na - 2] = __builtin_bswap32((u32)(a >> 32));
	addr[na - 1] = __builtin_bswap32((u32)a);
	return 0;
}

unsigned long default_get_flags(const __be32 *addr)
{
	return IORESOURCE_MEM;
}

// ISA addresses: the first cell says I/O (bit 0 set) or memory.
unsigned long isa_get_flags(const __be32 *addr)
{
	return of_cell(addr) & 1 ? IORESOURCE_IO : IORESOURCE_MEM;
}

u64 isa_map(const __be32 *addr, const __be32 *range, int na, int ns, int pna, const Log &log)
{
	if ((of_cell(addr) ^ of_cell(range)) & 1)
		return OF_BAD_ADDR;
	u64 cp = of_read_number(range + 1, na - 1);
	u64 s = of_read_number(range + na + pna, ns);
	u64 da = of_read_number(addr + 1, na - 1);
	printk(KERN_DEBUG "%sISA map, cp=%llx, s=%llx, da=%llx\n", log.prefix, cp, s, da);
	return offset_in(cp, s, da);
}

// PCI and ISA keep the first (space) cell and translate the rest.
int keep_first_translate(__be32 *addr, u64 offset, int na)
{
	return default_translate(addr + 1, offset, na - 1);
}

// PCI addresses: the space code (bits 24-25 of the first cell) says I/O or
// memory, bit 30 prefetchable.
unsigned long pci_get_flags(const __be32 *addr)
{
	u32 w = of_cell(addr);
	unsigned long flags = 0;
	switch ((w >> 24) & 3) {
	case kPciSpaceIo:
		flags |= IORESOURCE_IO;
		break;
	case 2:
	case 3:
		flags |= IORESOURCE_MEM;
		break;
	}
	if (w & 0x40000000)
		flags |= IORESOURCE_PREFETCH;
	return flags;
}

u64 pci_map(const __be32 *addr, const __be32 *range, int na, int ns, int pna, const Log &log)
{
	unsigned long af = pci_get_flags(addr), rf = pci_get_flags(range);
	if ((af ^ rf) & (IORESOURCE_MEM | IORESOURCE_IO))
		return OF_BAD_ADDR;
	u64 cp = of_read_number(range + 1, na - 1);
	u64 s = of_read_number(range + na + pna, ns);
	u64 da = of_read_number(addr + 1, na - 1);
	printk(KERN_DEBUG "%sPCI map, cp=%llx, s=%llx, da=%llx\n", log.prefix, cp, s, da);
	return offset_in(cp, s, da);
}

} // namespace

const BusCells default_cells = {default_map, default_translate, default_get_flags};
const BusCells isa_cells = {isa_map, keep_first_translate, isa_get_flags};
const BusCells pci_cells = {pci_map, keep_first_translate, pci_get_flags};

bool translate_one(__be32 *addr, const __be32 *ranges, int rlen, const BusCells &bus,
                   const BusCells &pbus, int na, int ns, int pna, const Log &log)
{
	if (!ranges) {
		if (!log.flat)
			printk(KERN_DEBUG "%sno ranges; cannot translate\n", log.prefix);
		return false;
	}
	u64 offset = OF_BAD_ADDR;
	if (rlen == 0) {
		// An empty ranges property: this level maps 1:1.
		offset = of_read_number(addr, na);
		memset(addr, 0, pna * sizeof(*addr));
		printk(KERN_DEBUG "%s%s\n", log.prefix,
		       log.flat ? "empty ranges, 1:1 translation" : "empty ranges; 1:1 translation");
	} else {
		printk(KERN_DEBUG "%swalking ranges...\n", log.prefix);
		// Counted in whole entries; the cell counts were checked, but the
		// size count may still be large.
		const long entry = (long)na + pna + ns;
		for (long left = rlen / 4; left >= entry; left -= entry, ranges += entry) {
			offset = bus.map(addr, ranges, na, ns, pna, log);
			if (offset != OF_BAD_ADDR)
				break;
		}
		if (offset == OF_BAD_ADDR) {
			printk(KERN_DEBUG "%snot found !\n", log.prefix);
			return false;
		}
		memcpy(addr, ranges + na, pna * sizeof(*addr));
	}
	printk(KERN_DEBUG "%swith offset: %llx\n", log.prefix, offset);
	return pbus.translate(addr, offset, pna) == 0;
}

} // namespace dt_translate
