// The UEFI memory map: mapped early at boot and again late for the runtime
// set-up, walked descriptor by descriptor, formatted for the log, and grown
// or split when a range gets extra attributes.
#define pr_fmt(fmt) "efi: " fmt
#include <zorva/efi.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/sprintf.h>
#include <zorva/errno.h>
#include <zorva/bitops.h>
#include <zorva/bug.h>
#include <zorva/memblock.h>
#include <zorva/early_ioremap.h>
#include <zorva/slab.h>
#include <zorva/gfp.h>
#include <zorva/mm.h>
#include <asm/io.h>

namespace {

const char memory_type_name[EFI_MAX_MEMORY_TYPE][20] = {
	"Reserved",        "Loader Code",         "Loader Data",     "Boot Code",
	"Boot Data",       "Runtime Code",        "Runtime Data",    "Conventional Memory",
	"Unusable Memory", "ACPI Reclaim Memory", "ACPI Memory NVS", "Memory Mapped I/O",
	"MMIO Port Space", "PAL Code",            "Persistent Memory",
};

int __efi_memmap_init(struct efi_memory_map_data *data, bool late)
{
	if (efi_enabled(EFI_PARAVIRT))
		return 0;
	void *map = late ? ioremap_cache(data->phys_map, data->size)
	                 : early_map_memory(data->phys_map, data->size);
	if (!map) {
		pr_err("Could not map the memory map!\n");
		return -ENOMEM;
	}
	efi.memmap.phys_map = data->phys_map;
	efi.memmap.map = map;
	efi.memmap.map_end = (u8 *)map + data->size;
	efi.memmap.nr_map = data->desc_size ? (int)(data->size / data->desc_size) : 0;
	efi.memmap.desc_version = data->desc_version;
	efi.memmap.desc_size = data->desc_size;
	efi.memmap.late = late;
	set_bit(EFI_MEMMAP, &efi.flags);
	return 0;
}

} // namespace

extern "C" {

efi_memory_desc_t *efi_memmap_next(const struct efi_memory_map *m, efi_memory_desc_t *md)
{
	if (!m->map || !m->desc_size)
		return nullptr;
	u8 *next = md ? (u8 *)md + m->desc_size : (u8 *)m->map;
	if (next + m->desc_size > (u8 *)m->map_end)
		return nullptr;
	return (efi_memory_desc_t *)next;
}

int __init efi_memmap_init_early(struct efi_memory_map_data *data)
{
	return __efi_memmap_init(data, false);
}

int efi_memmap_init_late(phys_addr_t addr, unsigned long size)
{
	struct efi_memory_map_data data = {addr, size, efi.memmap.desc_version, efi.memmap.desc_size};
	WARN_ON(efi.memmap.map);
	WARN_ON(efi.memmap.late);
	return __efi_memmap_init(&data, true);
}

void efi_memmap_unmap(void)
{
	if (!efi.memmap.map)
		return;
	if (efi.memmap.late)
		__iounmap(efi.memmap.map);
	else
		early_unmap(efi.memmap.map,
		            (unsigned long)((u8 *)efi.memmap.map_end - (u8 *)efi.memmap.map));
	efi.memmap.map = nullptr;
	clear_bit(EFI_MEMMAP, &efi.flags);
}

int efi_memmap_install(phys_addr_t addr, unsigned int nr_map)
{
	bool late = efi.memmap.late;
	efi_memmap_unmap();
	struct efi_memory_map_data data = {addr, nr_map * efi.memmap.desc_size, efi.memmap.desc_version,
	                                   efi.memmap.desc_size};
	return __efi_memmap_init(&data, late);
}

phys_addr_t efi_memmap_alloc(unsigned int num_entries)
{
	unsigned long size = num_entries * efi.memmap.desc_size;
	if (slab_ready()) {
		unsigned int order = 0;
		while ((PAGE_SIZE << order) < size)
			order++;
		struct page *p = alloc_pages(GFP_KERNEL, order);
		return p ? page_to_phys(p) : 0;
	}
	return memblock_alloc_in_range(size, EFI_PAGE_SIZE, 0, memblock_get_limit(), NUMA_NO_NODE, 0);
}

int efi_memmap_split_count(efi_memory_desc_t *md, struct efi_mem_range *range)
{
	u64 start = md->phys_addr;
	u64 end = start + (md->num_pages << EFI_PAGE_SHIFT) - 1;
	u64 m_start = range->start, m_end = range->end;
	int count = 0;
	if (m_start <= start && start < m_end && m_end < end)
		count++;
	if (start < m_start && m_start < end) {
		if (m_end < end)
			count += 2;
		else
			count++;
	}
	return count;
}

void efi_memmap_insert(struct efi_memory_map *old_memmap, void *buf, struct efi_mem_range *mem)
{
	u64 m_start = mem->start, m_end = mem->end, m_attr = mem->attribute;
	if (!IS_ALIGNED(m_start, EFI_PAGE_SIZE) || !IS_ALIGNED(m_end + 1, EFI_PAGE_SIZE)) {
		WARN_ON(1);
		return;
	}
	unsigned long desc_size = old_memmap->desc_size;
	u8 *new_ = (u8 *)buf;
	for (u8 *old = (u8 *)old_memmap->map; old + desc_size <= (u8 *)old_memmap->map_end;
	     old += desc_size) {
		memcpy(new_, old, desc_size);
		auto *md = (efi_memory_desc_t *)new_;
		u64 start = md->phys_addr;
		u64 end = start + (md->num_pages << EFI_PAGE_SHIFT) - 1;

		if (m_start <= start && end <= m_end)
			md->attribute |= m_attr;

		if (m_start <= start && (start < m_end && m_end < end)) {
			// First part.
			md->attribute |= m_attr;
			md->num_pages = (m_end - md->phys_addr + 1) >> EFI_PAGE_SHIFT;
			// Latter part.
			new_ += desc_size;
			memcpy(new_, old, desc_size);
			md = (efi_memory_desc_t *)new_;
			md->phys_addr = m_end + 1;
			md->num_pages = (end - md->phys_addr + 1) >> EFI_PAGE_SHIFT;
		}

		if ((start < m_start && m_start < end) && m_end < end) {
			// First part.
			md->num_pages = (m_start - md->phys_addr) >> EFI_PAGE_SHIFT;
			// Middle part.
			new_ += desc_size;
			memcpy(new_, old, desc_size);
			md = (efi_memory_desc_t *)new_;
			md->attribute |= m_attr;
			md->phys_addr = m_start;
			md->num_pages = (m_end - m_start + 1) >> EFI_PAGE_SHIFT;
			// Last part.
			new_ += desc_size;
			memcpy(new_, old, desc_size);
			md = (efi_memory_desc_t *)new_;
			md->phys_addr = m_end + 1;
			md->num_pages = (end - m_end) >> EFI_PAGE_SHIFT;
		}

		if ((start < m_start && m_start < end) && (end <= m_end)) {
			// First part.
			md->num_pages = (m_start - md->phys_addr) >> EFI_PAGE_SHIFT;
			// Latter part.
			new_ += desc_size;
			memcpy(new_, old, desc_size);
			md = (efi_memory_desc_t *)new_;
			md->phys_addr = m_start;
			md->num_pages = (end - md->phys_addr + 1) >> EFI_PAGE_SHIFT;
			md->attribute |= m_attr;
		}
		new_ += desc_size;
	}
}

char *efi_md_typeattr_format(char *buf, size_t size, const efi_memory_desc_t *md)
{
	if (size == 0)
		return buf;
	int pos;
	if (md->type < EFI_MAX_MEMORY_TYPE)
		pos = snprintf(buf, size, "[%-*s", 19, memory_type_name[md->type]);
	else
		pos = snprintf(buf, size, "[type=%u", md->type);
	if (pos < 0 || (size_t)pos >= size)
		return buf;
	char *p = buf + pos;
	size_t left = size - pos;
	u64 attr = md->attribute;
	if (attr & ~(EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB | EFI_MEMORY_UCE |
	             EFI_MEMORY_WP | EFI_MEMORY_RP | EFI_MEMORY_XP | EFI_MEMORY_NV |
	             EFI_MEMORY_MORE_RELIABLE | EFI_MEMORY_RO | EFI_MEMORY_RUNTIME))
		snprintf(p, left, "|attr=0x%016llx]", (unsigned long long)attr);
	else
		snprintf(p, left, "|%3s|%2s|%2s|%2s|%2s|%2s|%2s|%3s|%2s|%2s|%2s|%2s]",
		         attr & EFI_MEMORY_RUNTIME ? "RUN" : "", attr & EFI_MEMORY_MORE_RELIABLE ? "MR" : "",
		         attr & EFI_MEMORY_NV ? "NV" : "", attr & EFI_MEMORY_XP ? "XP" : "",
		         attr & EFI_MEMORY_RP ? "RP" : "", attr & EFI_MEMORY_WP ? "WP" : "",
		         attr & EFI_MEMORY_RO ? "RO" : "", attr & EFI_MEMORY_UCE ? "UCE" : "",
		         attr & EFI_MEMORY_WB ? "WB" : "", attr & EFI_MEMORY_WT ? "WT" : "",
		         attr & EFI_MEMORY_WC ? "WC" : "", attr & EFI_MEMORY_UC ? "UC" : "");
	return buf;
}

} // extern "C"
