// ITS bring-up and LPIs. Message-signalled interrupts are LPIs: interrupt
// IDs from 8192 whose configuration (enable bit, priority) lives in one
// property table in memory shared by all redistributors, and whose pending
// state lives in one table per CPU. A device raises an LPI by writing its
// event number to an ITS, which translates (DeviceID, EventID) into an LPI
// and a target redistributor through translation tables in memory.
//
// This file finds every ITS of the device tree, quiesces it, applies its
// errata, sizes and installs its translation tables and command queue,
// enables it and creates its interrupt domain; it allocates the property
// table and the per-CPU pending tables and programs them into each CPU's
// redistributor, binds each CPU's collection on every ITS, and writes the
// LPI configuration bytes.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/bitops.h>
#include <zorva/slab.h>
#include <zorva/gfp.h>
#include <zorva/memory_model.h>
#include <zorva/mm_types.h>
#include <zorva/mmzone.h>
#include <zorva/string.h>
#include <zorva/delay.h>
#include <zorva/of.h>
#include <zorva/of_address.h>
#include <zorva/of_numa.h>
#include <zorva/irq.h>
#include <zorva/irqdomain.h>
#include <zorva/msi.h>
#include <asm/io.h>
#include <asm/pgtable.h>
#include <asm/cacheflush.h>
#include "irq-gic-common.h"
#include "irq-gic-v3.h"
#include "irq-gic-v3-its.h"

u32 its_lpi_id_bits;
struct gicv3_rdist_info *its_rdists;
struct irq_domain *its_parent;

namespace {

LIST_HEAD(its_nodes);
// Guards the ITS list against the collection binding each CPU runs as it
// starts.
DEFINE_RAW_SPINLOCK(its_lock);
// ITS list numbers taken (GICv4 VMOVP); written at boot only.
unsigned long its_list_map;

void *reg(void *base, unsigned long offset) { return (char *)base + offset; }

unsigned long order_size(u32 order) { return PAGE_SIZE << order; }

// The smallest order of pages that holds `size` bytes.
u32 size_order(unsigned long size)
{
	return size <= PAGE_SIZE ? 0 : (u32)fls_long((size - 1) >> PAGE_SHIFT);
}

void *alloc_zeroed_pages(u32 order, gfp_t gfp)
{
	struct page *page = alloc_pages(gfp | __GFP_ZERO, order);
	return page ? page_address(page) : nullptr;
}

const char *const its_base_type_string[] = {
	"", "Devices", "Virtual CPUs", "Reserved (3)", "Interrupt Collections",
	"Reserved (5)", "Reserved (6)", "Reserved (7)",
};

// --- Errata --------------------------------------------------------------------------

bool its_enable_quirk_cavium_22375(void *data)
{
	((struct its_unit *)data)->flags |= ITS_FLAGS_WORKAROUND_CAVIUM_22375;
	return true;
}

bool its_enable_quirk_cavium_23144(void *data)
{
	((struct its_unit *)data)->flags |= ITS_FLAGS_WORKAROUND_CAVIUM_23144;
	return true;
}

bool its_enable_quirk_qdf2400_e0065(void *data)
{
	// The ITS reports a 8-byte ITE but uses 16.
	((struct its_unit *)data)->ite_size = 16;
	return true;
}

bool its_enable_quirk_hip07_161600802(void *data)
{
	// VMAPP and VMOVP target the redistributor's VLPI frame.
	((struct its_unit *)data)->vlpi_redist_offset = SZ_64K * 2;
	return true;
}

const struct gic_erratum_entry its_errata[] = {
	{"ITS: Cavium errata 22375, 24313", its_enable_quirk_cavium_22375, 0xa100034c, 0xffff0fff},
	{"ITS: Cavium erratum 23144", its_enable_quirk_cavium_23144, 0xa100034c, 0xffff0fff},
	{"ITS: QDF2400 erratum 0065", its_enable_quirk_qdf2400_e0065, 0x00001070, 0xffffffff},
	{"ITS: Hip07 erratum 161600802", its_enable_quirk_hip07_161600802, 0x00000004, 0xffffffff},
	{nullptr, nullptr, 0, 0},
};

// --- Translation tables ----------------------------------------------------------------

u64 its_read_baser(struct its_unit *its, struct its_table_desc *baser)
{
	return readq_relaxed(reg(its->base, GITS_BASER + (baser - its->tables) * 8));
}

void its_write_baser(struct its_unit *its, struct its_table_desc *baser, u64 val)
{
	writeq_relaxed(val, reg(its->base, GITS_BASER + (baser - its->tables) * 8));
	baser->val = its_read_baser(its, baser);
}

u64 baser_page_size_code(u32 psz)
{
	switch (psz) {
	case SZ_4K:
		return 0UL << GITS_BASER_PAGE_SIZE_SHIFT;
	case SZ_16K:
		return 1UL << GITS_BASER_PAGE_SIZE_SHIFT;
	default:
		return 2UL << GITS_BASER_PAGE_SIZE_SHIFT;
	}
}

// Decides whether a device or vPE table of 2^ids entries is two-level,
// and the order of its (first-level) memory.
bool its_parse_indirect_baser(struct its_unit *its, struct its_table_desc *baser, u32 psz, u32 *order,
                              u32 ids)
{
	u64 tmp = its_read_baser(its, baser);
	u64 type = GITS_BASER_TYPE(tmp);
	u64 esz = GITS_BASER_ENTRY_SIZE(tmp);
	bool indirect = false;

	if ((esz << ids) > psz * 2UL) {
		its_write_baser(its, baser, GITS_BASER_INNER_SHAREABLE | GITS_BASER_CACHE_RAWAWB | GITS_BASER_INDIRECT);
		indirect = baser->val & GITS_BASER_INDIRECT;
		if (indirect) {
			ids -= ilog2(psz / esz);
			esz = 8;
		}
	}

	u32 new_order = max(size_order(esz << ids), *order);
	if (new_order >= MAX_ORDER) {
		new_order = MAX_ORDER - 1;
		ids = ilog2(order_size(new_order) / esz);
		pr_warn("ITS@%pa: %s Table too large, reduce ids %u->%u\n", &its->phys_base,
		        its_base_type_string[type], its->device_ids, ids);
	}
	*order = new_order;
	return indirect;
}

int its_setup_baser(struct its_unit *its, struct its_table_desc *baser, u64 cache, u64 shr, u32 psz,
                    u32 order, bool indirect)
{
	u64 val = its_read_baser(its, baser);
	u64 type = GITS_BASER_TYPE(val);
	u64 esz = GITS_BASER_ENTRY_SIZE(val);
	u64 tmp;
	void *base;

retry_alloc_baser: {
	u64 alloc_pages_nr = order_size(order) / psz;
	if (alloc_pages_nr > GITS_BASER_PAGES_MAX) {
		pr_warn("ITS@%pa: %s too large, reduce ITS pages %u->%u\n", &its->phys_base,
		        its_base_type_string[type], (u32)alloc_pages_nr, GITS_BASER_PAGES_MAX);
		alloc_pages_nr = GITS_BASER_PAGES_MAX;
		order = size_order(GITS_BASER_PAGES_MAX * (unsigned long)psz);
	}

	base = alloc_zeroed_pages(order, GFP_KERNEL);
	if (!base)
		return -ENOMEM;

	u64 pa = its_virt_to_phys(base);
	if (pa & GENMASK_ULL(63, 48)) {
		if (psz != SZ_64K) {
			pr_err("ITS: no 52bit PA support when psz=%d\n", psz);
			free_pages((unsigned long)base, order);
			return -ENXIO;
		}
		// With 64 KiB pages address bits [51:48] sit in bits [15:12].
		pa = (pa & GENMASK_ULL(47, 16)) | ((pa >> 48) & 0xf) << 12;
	}

retry_baser:
	val = pa | type << GITS_BASER_TYPE_SHIFT | (esz - 1) << GITS_BASER_ENTRY_SIZE_SHIFT |
	      (alloc_pages_nr - 1) | cache | shr | GITS_BASER_VALID | baser_page_size_code(psz);
	if (indirect)
		val |= GITS_BASER_INDIRECT;
	its_write_baser(its, baser, val);
	tmp = baser->val;

	if ((val ^ tmp) & GITS_BASER_SHAREABILITY_MASK) {
		// The ITS does not share the table with the CPUs: take what it
		// accepts, and make a non-shareable table non-cacheable and clean.
		shr = tmp & GITS_BASER_SHAREABILITY_MASK;
		if (!shr) {
			cache = GITS_BASER_CACHE_NC;
			arm64_dcache_clean_poc(base, order_size(order));
		}
		goto retry_baser;
	}

	if ((val ^ tmp) & GITS_BASER_PAGE_SIZE_MASK && psz != SZ_4K) {
		// The page size is not supported: try the next smaller one.
		free_pages((unsigned long)base, order);
		psz = psz == SZ_64K ? SZ_16K : SZ_4K;
		goto retry_alloc_baser;
	}
}

	if (val != tmp) {
		pr_err("ITS@%pa: %s doesn't stick: %llx %llx\n", &its->phys_base, its_base_type_string[type],
		       (unsigned long long)val, (unsigned long long)tmp);
		free_pages((unsigned long)base, order);
		return -ENXIO;
	}

	baser->order = order;
	baser->base = base;
	baser->psz = psz;
	u64 entry = indirect ? 8 : esz;
	pr_info("ITS@%pa: allocated %d %s @%lx (%s, esz %d, psz %dK, shr %d)\n", &its->phys_base,
	        (int)(order_size(order) / entry), its_base_type_string[type], (unsigned long)its_virt_to_phys(base),
	        indirect ? "indirect" : "flat", (int)esz, (int)(psz / SZ_1K),
	        (int)(shr >> GITS_BASER_SHAREABILITY_SHIFT));
	return 0;
}

void its_free_tables(struct its_unit *its)
{
	for (auto &table : its->tables) {
		if (table.base) {
			free_pages((unsigned long)table.base, table.order);
			table.base = nullptr;
		}
	}
}

int its_alloc_tables(struct its_unit *its)
{
	u64 typer = readq_relaxed(reg(its->base, GITS_TYPER));
	u32 ids = GITS_TYPER_DEVBITS(typer);
	u64 shr = GITS_BASER_INNER_SHAREABLE;
	u64 cache = GITS_BASER_CACHE_RAWAWB;
	u32 psz = SZ_64K;

	if (its->flags & ITS_FLAGS_WORKAROUND_CAVIUM_22375) {
		// The ITS caches tables it cannot snoop, and needs 20 DeviceID bits.
		ids = 20;
		cache = 0;
	}
	its->device_ids = ids;

	for (struct its_table_desc &baser : its->tables) {
		u64 val = its_read_baser(its, &baser);
		u32 order = size_order(psz);
		bool indirect = false;

		switch (GITS_BASER_TYPE(val)) {
		case GITS_BASER_TYPE_NONE:
			continue;
		case GITS_BASER_TYPE_DEVICE:
			indirect = its_parse_indirect_baser(its, &baser, psz, &order, ids);
			break;
		case GITS_BASER_TYPE_VCPU:
			indirect = its_parse_indirect_baser(its, &baser, psz, &order, 16);
			break;
		}

		int err = its_setup_baser(its, &baser, cache, shr, psz, order, indirect);
		if (err < 0) {
			its_free_tables(its);
			return err;
		}
		// The next table starts from what this one settled on.
		psz = baser.psz;
		cache = baser.val & GITS_BASER_CACHE_MASK;
		shr = baser.val & GITS_BASER_SHAREABILITY_MASK;
	}
	return 0;
}

// --- Probing one ITS ---------------------------------------------------------------------------

int its_force_quiescent(void *base)
{
	u32 val = readl_relaxed(reg(base, GITS_CTLR));
	if ((val & GITS_CTLR_QUIESCENT) && !(val & GITS_CTLR_ENABLE))
		return 0;

	val &= ~(GITS_CTLR_ENABLE | GITS_CTLR_IMDE);
	writel_relaxed(val, reg(base, GITS_CTLR));
	for (long count = 1000000; ; ) {
		if (readl_relaxed(reg(base, GITS_CTLR)) & GITS_CTLR_QUIESCENT)
			return 0;
		if (!--count)
			return -EBUSY;
		cpu_relax();
		udelay(1);
	}
}

// The ITS list number of a GICv4 ITS without single VMOVP.
int its_compute_its_list_map(struct resource *res, void *its_base)
{
	int its_number = (int)find_next_zero_bit(&its_list_map, 16, 0);
	if (its_number >= 16) {
		pr_err("ITS@%pa: No ITSList entry available!\n", &res->start);
		return -EINVAL;
	}
	u32 ctlr = readl_relaxed(reg(its_base, GITS_CTLR));
	ctlr &= ~GITS_CTLR_ITS_NUMBER;
	ctlr |= (u32)its_number << GITS_CTLR_ITS_NUMBER_SHIFT;
	writel_relaxed(ctlr, reg(its_base, GITS_CTLR));
	// The ITS may have its number fixed in hardware.
	ctlr = readl_relaxed(reg(its_base, GITS_CTLR));
	its_number = (int)((ctlr & GITS_CTLR_ITS_NUMBER) >> GITS_CTLR_ITS_NUMBER_SHIFT);

	if (test_and_set_bit(its_number, &its_list_map)) {
		pr_err("ITS@%pa: Duplicate ITSList entry %d\n", &res->start, its_number);
		return -EINVAL;
	}
	return its_number;
}

int its_init_domain(struct fwnode_handle *handle, struct its_unit *its)
{
	struct msi_domain_spec *info = (struct msi_domain_spec *)kzalloc(sizeof(*info), GFP_KERNEL);
	if (!info)
		return -ENOMEM;
	struct irq_domain *inner_domain = irq_domain_create_tree(handle, &its_domain_ops, its);
	if (!inner_domain) {
		kfree(info);
		return -ENOMEM;
	}
	inner_domain->parent = its_parent;
	irq_domain_rename_for_bus(inner_domain, DOMAIN_BUS_NEXUS);
	inner_domain->flags |= IRQ_DOMAIN_MSI_REMAP;
	info->ops = &its_msi_domain_ops;
	info->data = its;
	inner_domain->host_data = info;
	return 0;
}

} // namespace

extern "C" {

int its_probe_unit(struct resource *res, struct fwnode_handle *handle, int numa_node)
{
	void *its_base = __ioremap(res->start, resource_size(res), PROT_DEVICE_nGnRE);
	if (!its_base) {
		pr_warn("ITS@%pa: Unable to map ITS registers\n", &res->start);
		return -ENOMEM;
	}

	int err;
	struct its_unit *its = nullptr;
	u64 typer, baser, tmp;
	u32 ctlr;

	if (GIC_PIDR2_ARCH(readl_relaxed(reg(its_base, GITS_PIDR2))) != 3 &&
	    GIC_PIDR2_ARCH(readl_relaxed(reg(its_base, GITS_PIDR2))) != 4) {
		pr_warn("ITS@%pa: No ITS detected, giving up\n", &res->start);
		err = -ENODEV;
		goto out_unmap;
	}
	if (its_force_quiescent(its_base)) {
		pr_warn("ITS@%pa: Failed to quiesce, giving up\n", &res->start);
		err = -EBUSY;
		goto out_unmap;
	}

	pr_info("ITS %pR\n", res);
	its = (struct its_unit *)kzalloc(sizeof(*its), GFP_KERNEL);
	if (!its) {
		err = -ENOMEM;
		goto out_unmap;
	}
	raw_spin_lock_init(&its->lock);
	INIT_LIST_HEAD(&its->entry);
	INIT_LIST_HEAD(&its->its_device_list);
	typer = readq_relaxed(reg(its_base, GITS_TYPER));
	its->base = its_base;
	its->phys_base = res->start;
	its->ite_size = GITS_TYPER_ITT_ENTRY_SIZE(typer);
	its->is_v4 = typer & GITS_TYPER_VLPIS;
	if (its->is_v4) {
		if (!(typer & GITS_TYPER_VMOVP)) {
			err = its_compute_its_list_map(res, its_base);
			if (err < 0)
				goto out_free_its;
			its->list_nr = (u64)err;
			pr_info("ITS@%pa: Using ITS number %d\n", &res->start, err);
		} else {
			pr_info("ITS@%pa: Single VMOVP capable\n", &res->start);
		}
	}
	its->numa_node = numa_node;

	its->cmd_base = (struct its_command *)alloc_zeroed_pages(size_order(ITS_CMD_QUEUE_SZ), GFP_KERNEL);
	if (!its->cmd_base) {
		err = -ENOMEM;
		goto out_free_its;
	}
	its->cmd_write = its->cmd_base;

	gic_apply_errata(readl_relaxed(reg(its_base, GITS_IIDR)), its_errata, its);

	err = its_alloc_tables(its);
	if (err)
		goto out_free_cmd;

	its->collections = (struct its_cpu_collection *)kzalloc(nr_cpu_ids * sizeof(*its->collections), GFP_KERNEL);
	if (!its->collections) {
		err = -ENOMEM;
		goto out_free_tables;
	}

	// The queue: write-back cacheable, inner shareable, sixteen 4 KiB pages.
	baser = its_virt_to_phys(its->cmd_base) | GITS_CBASER_VALID | GITS_BASER_CACHE_RAWAWB |
	        GITS_BASER_INNER_SHAREABLE | (ITS_CMD_QUEUE_SZ / SZ_4K - 1);
	writeq_relaxed(baser, reg(its_base, GITS_CBASER));
	tmp = readq_relaxed(reg(its_base, GITS_CBASER));
	if ((tmp ^ baser) & GITS_BASER_SHAREABILITY_MASK) {
		if (!(tmp & GITS_BASER_SHAREABILITY_MASK)) {
			baser &= ~(GITS_BASER_SHAREABILITY_MASK | GITS_BASER_CACHE_MASK);
			baser |= GITS_BASER_CACHE_NC;
			writeq_relaxed(baser, reg(its_base, GITS_CBASER));
		}
		pr_info("ITS: using cache flushing for cmd queue\n");
		its->flags |= ITS_FLAGS_CMDQ_NEEDS_FLUSHING;
	}

	writeq_relaxed(0, reg(its_base, GITS_CWRITER));
	ctlr = readl_relaxed(reg(its_base, GITS_CTLR));
	ctlr |= GITS_CTLR_ENABLE;
	if (its->is_v4)
		ctlr |= GITS_CTLR_IMDE;
	writel_relaxed(ctlr, reg(its_base, GITS_CTLR));

	err = its_init_domain(handle, its);
	if (err)
		goto out_free_collections;

	raw_spin_lock(&its_lock);
	list_add(&its->entry, &its_nodes);
	raw_spin_unlock(&its_lock);
	return 0;

out_free_collections:
	kfree(its->collections);
out_free_tables:
	its_free_tables(its);
out_free_cmd:
	free_pages((unsigned long)its->cmd_base, size_order(ITS_CMD_QUEUE_SZ));
out_free_its:
	kfree(its);
out_unmap:
	__iounmap(its_base);
	pr_err("ITS@%pa: failed probing (%d)\n", &res->start, err);
	return err;
}

// --- Tables of LPIs ---------------------------------------------------------------------------

struct page *its_allocate_prop_table(gfp_t gfp)
{
	unsigned long size = max(1UL << its_lpi_id_bits, SZ_64K);
	struct page *page = alloc_pages(gfp, size_order(size));
	if (!page)
		return nullptr;
	// Every LPI disabled, group 1, default priority.
	memset(page_address(page), LPI_PROP_DEFAULT, size);
	arm64_dcache_clean_poc(page_address(page), size);
	return page;
}

void its_free_prop_table(struct page *page)
{
	__free_pages(page, size_order(max(1UL << its_lpi_id_bits, SZ_64K)));
}

struct page *its_allocate_pending_table(gfp_t gfp)
{
	unsigned long size = max((1UL << its_lpi_id_bits) / 8, SZ_64K);
	struct page *page = alloc_pages(gfp | __GFP_ZERO, size_order(size));
	if (!page)
		return nullptr;
	arm64_dcache_clean_poc(page_address(page), size);
	return page;
}

void its_free_pending_table(struct page *page)
{
	__free_pages(page, size_order(max((1UL << its_lpi_id_bits) / 8, SZ_64K)));
}

bool its_table_entry_ensure(struct its_table_desc *baser, u32 id)
{
	u64 esz = GITS_BASER_ENTRY_SIZE(baser->val);
	if (!(baser->val & GITS_BASER_INDIRECT))
		return id < order_size(baser->order) / esz;

	u64 idx = id >> ilog2(baser->psz / esz);
	if (idx >= order_size(baser->order) / sizeof(u64))
		return false;

	u64 *table = (u64 *)baser->base;
	if (__atomic_load_n(&table[idx], __ATOMIC_ACQUIRE))
		return true;

	bool coherent = baser->val & GITS_BASER_SHAREABILITY_MASK;
	void *page = alloc_zeroed_pages(size_order(baser->psz), GFP_KERNEL);
	if (!page)
		return false;
	if (!coherent)
		arm64_dcache_clean_poc(page, baser->psz);

	// Two creations may reach the same empty entry: the first install
	// wins, the other gives its page back.
	u64 expected = 0, entry = its_virt_to_phys(page) | GITS_BASER_VALID;
	if (!__atomic_compare_exchange_n(&table[idx], &expected, entry, false, __ATOMIC_ACQ_REL,
	                                 __ATOMIC_ACQUIRE)) {
		free_pages((unsigned long)page, size_order(baser->psz));
		return true;
	}
	if (!coherent)
		arm64_dcache_clean_poc(&table[idx], sizeof(table[idx]));
	dsb(sy);
	return true;
}

// The table of the given type of an ITS, or none.
struct its_table_desc *its_find_baser(struct its_unit *its, u32 type)
{
	for (struct its_table_desc &baser : its->tables)
		if (baser.base && GITS_BASER_TYPE(baser.val) == type)
			return &baser;
	return nullptr;
}

void lpi_config_write(struct irq_data *d, u8 clr, u8 set)
{
	struct its_msi_device *dev = (struct its_msi_device *)irq_data_get_irq_chip_data(d);
	struct page *prop_page;
	unsigned long hwirq;

	if (irqd_test(d, IRQ_STATE_FORWARDED)) {
		struct gicv4_vlpi_mapping *map = dev->event_map.vlpi_maps + its_event_of(d);
		prop_page = map->vm->vprop_page;
		hwirq = map->vintid;
		map->properties &= ~clr;
		map->properties |= set | LPI_PROP_GROUP1;
	} else {
		prop_page = its_rdists->prop_page;
		hwirq = d->hwirq;
	}

	u8 *cfg = (u8 *)page_address(prop_page) + hwirq - GIC_LPI_BASE;
	*cfg = (u8)((*cfg & ~clr) | set | LPI_PROP_GROUP1);
	// The redistributors read the table from memory.
	if (its_rdists->flags & RDIST_FLAGS_PROPBASE_NEEDS_FLUSHING)
		arm64_dcache_clean_poc(cfg, sizeof(*cfg));
	else
		dsb(ishst);
}

void lpi_config_update(struct irq_data *d, u8 clr, u8 set)
{
	lpi_config_write(d, clr, set);
	its_send_inv((struct its_msi_device *)irq_data_get_irq_chip_data(d), its_event_of(d));
}

// --- The per-CPU side -------------------------------------------------------------------------

namespace {

void its_cpu_init_lpis(void)
{
	unsigned int cpu = smp_processor_id();
	struct gicv3_cpu_rdist *rdist = gicv3_rdist_of(cpu);
	void *rbase = rdist->rd_base;

	// The pending table survives the CPU going offline.
	if (!rdist->pend_page) {
		struct page *pend_page = its_allocate_pending_table(GFP_NOWAIT);
		if (!pend_page) {
			pr_err("Failed to allocate PENDBASE for CPU%d\n", cpu);
			return;
		}
		phys_addr_t paddr = page_to_phys(pend_page);
		pr_info("CPU%d: using LPI pending table @%pa\n", cpu, &paddr);
		rdist->pend_page = pend_page;
	}

	u32 ctlr = readl_relaxed(reg(rbase, GICR_CTLR));
	writel_relaxed(ctlr & ~GICR_CTLR_ENABLE_LPIS, reg(rbase, GICR_CTLR));
	dsb(sy);

	u64 val = page_to_phys(its_rdists->prop_page) | (its_lpi_id_bits - 1) | GICR_BASER_INNER_SHAREABLE |
	          GICR_BASER_CACHE_RAWAWB;
	writeq_relaxed(val, reg(rbase, GICR_PROPBASER));
	u64 tmp = readq_relaxed(reg(rbase, GICR_PROPBASER));
	if ((tmp ^ val) & GICR_BASER_SHAREABILITY_MASK) {
		if (!(tmp & GICR_BASER_SHAREABILITY_MASK)) {
			val &= ~(GICR_BASER_SHAREABILITY_MASK | GICR_BASER_CACHE_RAWAWB);
			val |= GICR_BASER_CACHE_NC;
			writeq_relaxed(val, reg(rbase, GICR_PROPBASER));
		}
		pr_info_once("GIC: using cache flushing for LPI property table\n");
		its_rdists->flags |= RDIST_FLAGS_PROPBASE_NEEDS_FLUSHING;
	}

	val = page_to_phys(rdist->pend_page) | GICR_BASER_INNER_SHAREABLE | GICR_BASER_CACHE_RAWAWB;
	writeq_relaxed(val, reg(rbase, GICR_PENDBASER));
	tmp = readq_relaxed(reg(rbase, GICR_PENDBASER));
	if (!(tmp & GICR_BASER_SHAREABILITY_MASK)) {
		val &= ~(GICR_BASER_SHAREABILITY_MASK | GICR_BASER_CACHE_RAWAWB);
		val |= GICR_BASER_CACHE_NC;
		writeq_relaxed(val, reg(rbase, GICR_PENDBASER));
	}

	ctlr = readl_relaxed(reg(rbase, GICR_CTLR));
	writel_relaxed(ctlr | GICR_CTLR_ENABLE_LPIS, reg(rbase, GICR_CTLR));
	dsb(sy);
}

void its_cpu_init_collections(void)
{
	unsigned int cpu = smp_processor_id();
	struct gicv3_cpu_rdist *rdist = gicv3_rdist_of(cpu);
	struct dt_node *cpu_node = of_get_cpu_node((int)cpu, nullptr);
	int cpu_nid = cpu_node ? of_node_to_nid(cpu_node) : NUMA_NO_NODE;
	of_node_put(cpu_node);

	raw_spin_lock(&its_lock);
	struct its_unit *its;
	list_for_each_entry(its, &its_nodes, entry) {
		// With erratum 23144 an ITS reaches only the CPUs of its own node.
		if ((its->flags & ITS_FLAGS_WORKAROUND_CAVIUM_23144) && its->numa_node != NUMA_NO_NODE &&
		    its->numa_node != cpu_nid)
			continue;

		u64 target;
		if (readq_relaxed(reg(its->base, GITS_TYPER)) & GITS_TYPER_PTA)
			target = rdist->phys_base;
		else
			target = GICR_TYPER_PROC_NUM(readq_relaxed(reg(rdist->rd_base, GICR_TYPER))) << 16;

		its->collections[cpu].target_address = target;
		its->collections[cpu].col_id = (u16)cpu;
		its_send_mapc(its, &its->collections[cpu], true);
		its_send_invall(its, &its->collections[cpu]);
	}
	raw_spin_unlock(&its_lock);
}

void its_of_probe(struct dt_node *gic_node)
{
	struct dt_node *np = of_node_get(gic_node);
	while ((np = of_find_compatible_node(np, nullptr, "arm,gic-v3-its"))) {
		if (!of_find_property(np, "msi-controller", nullptr)) {
			pr_warn("%pOF: no msi-controller property, ITS ignored\n", np);
			continue;
		}
		struct resource res;
		if (of_address_to_resource(np, 0, &res)) {
			pr_warn("%pOF: no regs?\n", np);
			continue;
		}
		its_probe_unit(&res, of_fwnode_handle(np), of_node_to_nid(np));
	}
}

int its_lpi_allocator_init(void)
{
	u32 lpis = (1U << its_lpi_id_bits) - GIC_LPI_BASE;
	u32 restricted = 1U << GICD_TYPER_NUM_LPIS(its_rdists->gicd_typer);
	if (restricted > 2) {
		if (restricted > lpis)
			WARN(true, "ITS: %u LPIs offered beyond the %u the ID width allows\n", restricted, lpis);
		else {
			lpis = restricted;
			pr_info("ITS: Using hypervisor restricted LPI range [%u]\n", lpis);
		}
	}
	int err = lpi_range_release(GIC_LPI_BASE, lpis);
	pr_debug("ITS: Allocator initialized for %u LPIs\n", lpis);
	return err;
}

} // namespace

int its_cpu_bringup(void)
{
	if (list_empty(&its_nodes))
		return 0;
	unsigned int cpu = smp_processor_id();
	if (!(readq_relaxed(reg(gicv3_rdist_of(cpu)->rd_base, GICR_TYPER)) & GICR_TYPER_PLPIS)) {
		pr_info("CPU%d: LPIs not supported\n", cpu);
		return -ENXIO;
	}
	its_cpu_init_lpis();
	its_cpu_init_collections();
	return 0;
}

int its_subsystem_init(struct fwnode_handle *handle, struct gicv3_rdist_info *rdists,
                       struct irq_domain *parent_domain)
{
	its_parent = parent_domain;
	struct dt_node *of_node = to_of_node(handle);
	if (of_node)
		its_of_probe(of_node);

	if (list_empty(&its_nodes)) {
		pr_warn("ITS: No ITS available, not enabling LPIs\n");
		return -ENXIO;
	}

	its_rdists = rdists;
	its_lpi_id_bits = min_t(u32, GICD_TYPER_ID_BITS(rdists->gicd_typer), 16);
	rdists->prop_page = its_allocate_prop_table(GFP_NOWAIT);
	if (!rdists->prop_page) {
		pr_err("Failed to allocate PROPBASE\n");
		return -ENOMEM;
	}
	phys_addr_t paddr = page_to_phys(rdists->prop_page);
	pr_info("GIC: using LPI property table @%pa\n", &paddr);

	int err = its_lpi_allocator_init();
	if (err)
		return err;

	bool has_v4 = false;
	struct its_unit *its;
	list_for_each_entry(its, &its_nodes, entry)
		has_v4 |= its->is_v4;
	if (has_v4 && rdists->has_vlpis) {
		if (its_vpe_proxy_init() || gicv4_init(parent_domain, &its_vpe_domain_ops)) {
			rdists->has_vlpis = false;
			pr_err("ITS: Disabling GICv4 support\n");
		}
	}
	return 0;
}

// The ITS units, for the MSI front ends and the tests.
struct its_unit *its_first_unit(void)
{
	return list_empty(&its_nodes) ? nullptr : list_first_entry(&its_nodes, struct its_unit, entry);
}

}
