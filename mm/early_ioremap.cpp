// Early mappings: temporary mappings of physical memory through seven
// fixmap slots of four pages each, for boot code that runs before ioremap
// and the linear map exist (firmware tables, the device tree).
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/init.h>
#include <zorva/mm.h>
#include <zorva/string.h>
#include <zorva/start.h>
#include <zorva/early_ioremap.h>
#include <asm/fixmap.h>
#include <asm/pgtable.h>

namespace {

constexpr int kSlots = 7;
constexpr int kSlotPages = 4;
constexpr unsigned long kSlotSize = (unsigned long)kSlotPages << PAGE_SHIFT;

// Per slot: the address handed out (null while free), the size asked for,
// and the slot's first virtual address.
void *prev_map[kSlots];
unsigned long prev_size[kSlots];
unsigned long slot_virt[kSlots];
bool after_paging_init;

inline unsigned slot_index(int slot) { return FIX_BTMAP_BEGIN - kSlotPages * slot; }

} // namespace

extern "C" {

// While set, every early mapping and unmapping is reported.
int early_ioremap_debug;

// "early_ioremap_debug": any value is ignored.
int __init early_ioremap_debug_option(char *value)
{
	(void)value;
	early_ioremap_debug = 1;
	return 0;
}

void __init early_mappings_setup(void)
{
	for (int i = 0; i < kSlots; i++) {
		WARN_ON(prev_map[i]);
		slot_virt[i] = fix_to_virt(slot_index(i));
	}
}

void __init early_mappings_reset(void) { after_paging_init = true; }

void *__early_ioremap(phys_addr_t phys_addr, unsigned long size, u64 prot)
{
	WARN_ON(kernel_state >= KERNEL_STATE_RUNNING);

	int slot = -1;
	for (int i = 0; i < kSlots; i++)
		if (!prev_map[i]) {
			slot = i;
			break;
		}
	if (WARN(slot < 0, "%s(%08llx, %08lx) not found slot\n", "__early_ioremap",
	         (unsigned long long)phys_addr, size))
		return nullptr;

	phys_addr_t last_addr = phys_addr + size - 1;
	if (WARN_ON(!size || last_addr < phys_addr))
		return nullptr;

	prev_size[slot] = size;
	unsigned long offset = phys_addr & ~PAGE_MASK;
	phys_addr &= PAGE_MASK;
	size = PAGE_ALIGN(last_addr + 1) - phys_addr;
	unsigned long nrpages = size >> PAGE_SHIFT;
	if (WARN_ON(nrpages > (unsigned long)kSlotPages))
		return nullptr;

	// Before and after the final tables alike: the fixmap's own tables.
	unsigned idx = slot_index(slot);
	for (phys_addr_t phys = phys_addr; nrpages > 0; nrpages--, idx--, phys += PAGE_SIZE)
		arm64_fixmap_set_entry(idx, phys, prot);

	WARN(early_ioremap_debug, "%s(%08llx, %08lx) [%d] => %08lx + %08lx\n", "__early_ioremap",
	     (unsigned long long)phys_addr, size, slot, offset, slot_virt[slot]);
	prev_map[slot] = (void *)(offset + slot_virt[slot]);
	return prev_map[slot];
}

void *early_ioremap(phys_addr_t phys_addr, unsigned long size)
{
	return __early_ioremap(phys_addr, size, FIXMAP_PAGE_IO);
}

void *early_map_memory(phys_addr_t phys_addr, unsigned long size)
{
	return __early_ioremap(phys_addr, size, FIXMAP_PAGE_NORMAL);
}

void *early_map_memory_ro(phys_addr_t phys_addr, unsigned long size)
{
	return __early_ioremap(phys_addr, size, FIXMAP_PAGE_RO);
}

void early_iounmap(void *addr, unsigned long size)
{
	int slot = -1;
	for (int i = 0; i < kSlots; i++)
		if (prev_map[i] == addr) {
			slot = i;
			break;
		}
	if (WARN(slot < 0, "early_iounmap(%p, %08lx) not found slot\n", addr, size))
		return;
	if (WARN(prev_size[slot] != size, "early_iounmap(%p, %08lx) [%d] size not consistent %08lx\n", addr,
	         size, slot, prev_size[slot]))
		return;
	WARN(early_ioremap_debug, "early_iounmap(%p, %08lx) [%d]\n", addr, size, slot);

	unsigned long virt_addr = (unsigned long)addr;
	if (WARN_ON(virt_addr < fix_to_virt(FIX_BTMAP_BEGIN)))
		return;
	unsigned long offset = virt_addr & ~PAGE_MASK;
	unsigned long nrpages = PAGE_ALIGN(offset + size) >> PAGE_SHIFT;
	for (unsigned idx = slot_index(slot); nrpages > 0; nrpages--, idx--)
		arm64_fixmap_set_entry(idx, 0, 0);
	prev_map[slot] = nullptr;
}

void early_unmap(void *addr, unsigned long size) { early_iounmap(addr, size); }

void early_copy_from_phys(void *dest, phys_addr_t src, unsigned long size)
{
	char *d = (char *)dest;
	while (size) {
		unsigned long slop = src & ~PAGE_MASK;
		unsigned long clen = min(size, kSlotSize - slop);
		char *p = (char *)early_map_memory(src & PAGE_MASK, clen + slop);
		memcpy(d, p + slop, clen);
		early_unmap(p, clen + slop);
		d += clen;
		src += clen;
		size -= clen;
	}
}

int __init early_mappings_leak_check(void)
{
	int count = 0;
	for (int i = 0; i < kSlots; i++)
		if (prev_map[i])
			count++;
	if (WARN(count, KERN_WARNING "Debug warning: early ioremap leak of %d areas detected.\nplease boot with early_ioremap_debug and report the dmesg.\n",
	         count))
		return 1;
	return 0;
}

}

early_param("early_ioremap_debug", early_ioremap_debug_option);
late_initcall(early_mappings_leak_check);
