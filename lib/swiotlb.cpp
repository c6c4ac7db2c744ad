// The software I/O TLB. A contiguous area below the DMA limit is cut into
// 2 KiB slots, grouped in segments of 128 that a borrowed run never
// crosses. The free-run array says, for each free slot, how many free slots
// follow it in its segment (itself included), so a candidate run is tested
// in one look; the shadow array remembers whose data each borrowed slot
// stands in for. Slots change hands under io_tlb_lock; the copies happen
// outside it.
#include <zorva/swiotlb.h>
#include <zorva/bug.h>
#include <zorva/device.h>
#include <zorva/errno.h>
#include <zorva/gfp.h>
#include <zorva/init.h>
#include <zorva/iommu-helper.h>
#include <zorva/irqflags.h>
#include <zorva/kernel.h>
#include <zorva/kstrtox.h>
#include <zorva/memblock.h>
#include <zorva/mm.h>
#include <zorva/nodemask.h>
#include <zorva/panic.h>
#include <zorva/printk.h>
#include <zorva/scatterlist.h>
#include <zorva/spinlock.h>
#include <zorva/string.h>
#include <asm/memory.h>

namespace {

constexpr size_t kSlotSize = 1UL << IO_TLB_SHIFT;
constexpr phys_addr_t kInvalid = ~(phys_addr_t)0;
// Slot indexes become byte offsets in 32-bit arithmetic elsewhere: the
// area holds at most 4 GiB.
constexpr unsigned long kMaxSlots = 1UL << (32 - IO_TLB_SHIFT);

phys_addr_t io_tlb_start, io_tlb_end;
unsigned long io_tlb_nslabs;
int *io_tlb_list;
phys_addr_t *io_tlb_orig_addr;
unsigned int io_tlb_index;
phys_addr_t io_tlb_overflow_buffer;
unsigned int max_segment;
bool no_iotlb_memory;
DEFINE_SPINLOCK(io_tlb_lock);

inline void *lm(phys_addr_t p) { return __va(p); }

const char *name_of(struct device *dev)
{
	const char *name = dev ? dev_name(dev) : nullptr;
	return name ? name : "(unnamed device)";
}

// The free slots just before `index` in its segment now end at a run that
// holds `count` (0 when borrowed): they are renumbered from count + 1 down.
void renumber_before(long index, int count)
{
	for (long i = index - 1; i >= 0 && (i % IO_TLB_SEGSIZE) != IO_TLB_SEGSIZE - 1 && io_tlb_list[i]; i--)
		io_tlb_list[i] = ++count;
}

int __init swiotlb_option(char *str)
{
	if (!str)
		return 0;
	if (*str >= '0' && *str <= '9') {
		unsigned long slots = simple_strtoul(str, &str, 0);
		slots = ALIGN(slots, IO_TLB_SEGSIZE);
		io_tlb_nslabs = slots > kMaxSlots ? kMaxSlots : slots;
	}
	if (*str == ',')
		str++;
	if (!strcmp(str, "force")) {
		swiotlb_force = SWIOTLB_FORCE;
	} else if (!strcmp(str, "noforce")) {
		swiotlb_force = SWIOTLB_NO_FORCE;
		io_tlb_nslabs = 1;
	}
	return 0;
}

void swiotlb_full(struct device *dev, size_t size, enum dma_data_direction dir, bool do_panic)
{
	if (swiotlb_force == SWIOTLB_NO_FORCE)
		return;
	if (printk_ratelimit())
		printk(KERN_ERR "%s: DMA: Out of SW-IOMMU space for %zu bytes\n", name_of(dev), size);
	if (size <= IO_TLB_OVERFLOW || !do_panic)
		return;
	if (dir == DMA_BIDIRECTIONAL)
		panic("DMA: Random memory could be DMA accessed\n");
	if (dir == DMA_FROM_DEVICE)
		panic("DMA: Random memory could be DMA written\n");
	if (dir == DMA_TO_DEVICE)
		panic("DMA: Random memory could be DMA read\n");
}

void sync_single(struct device *hwdev, dma_addr_t dev_addr, size_t size, enum dma_data_direction dir,
                 enum dma_sync_target target)
{
	phys_addr_t paddr = dma_to_phys(hwdev, dev_addr);
	BUG_ON(dir == DMA_NONE);
	if (is_swiotlb_buffer(paddr))
		swiotlb_tbl_sync_single(hwdev, paddr, size, dir, target);
}

} // namespace

early_param("swiotlb", swiotlb_option);

extern "C" {

enum swiotlb_force swiotlb_force = SWIOTLB_NORMAL;

dma_addr_t phys_to_dma(struct device *dev, phys_addr_t paddr)
{
	return paddr - (dev ? (phys_addr_t)dev->dma_pfn_offset << PAGE_SHIFT : 0);
}

phys_addr_t dma_to_phys(struct device *dev, dma_addr_t daddr)
{
	return daddr + (dev ? (phys_addr_t)dev->dma_pfn_offset << PAGE_SHIFT : 0);
}

bool dma_capable(struct device *dev, dma_addr_t addr, size_t size)
{
	if (!dev || !dev->dma_mask)
		return false;
	return addr + size - 1 <= *dev->dma_mask;
}

bool is_swiotlb_buffer(phys_addr_t paddr) { return paddr >= io_tlb_start && paddr < io_tlb_end; }

unsigned long swiotlb_nr_tbl(void) { return io_tlb_nslabs; }

unsigned int swiotlb_max_segment(void) { return max_segment; }

void swiotlb_report(void)
{
	if (no_iotlb_memory) {
		printk(KERN_WARNING "software IO TLB: No low mem\n");
		return;
	}
	printk(KERN_INFO "software IO TLB [mem %#010llx-%#010llx] (%luMB) mapped at [%p-%p]\n",
	       (unsigned long long)io_tlb_start, (unsigned long long)io_tlb_end, io_tlb_nslabs >> 9,
	       lm(io_tlb_start), (char *)lm(io_tlb_end) - 1);
}

int __init swiotlb_setup_with_area(char *tlb, unsigned long nslabs, int verbose)
{
	size_t bytes = nslabs << IO_TLB_SHIFT;
	io_tlb_nslabs = nslabs;
	io_tlb_start = __pa(tlb);
	io_tlb_end = io_tlb_start + bytes;

	void *overflow = memblock_virt_alloc_try_nid_nopanic(PAGE_ALIGN(IO_TLB_OVERFLOW), PAGE_SIZE, 0,
	                                                     arm64_dma_phys_limit, NUMA_NO_NODE);
	if (!overflow)
		return -ENOMEM;
	io_tlb_overflow_buffer = __pa(overflow);

	io_tlb_list = (int *)memblock_virt_alloc_try_nid(PAGE_ALIGN(nslabs * sizeof(int)), PAGE_SIZE, 0, 0,
	                                                 NUMA_NO_NODE);
	io_tlb_orig_addr = (phys_addr_t *)memblock_virt_alloc_try_nid(
		PAGE_ALIGN(nslabs * sizeof(phys_addr_t)), PAGE_SIZE, 0, 0, NUMA_NO_NODE);
	for (unsigned long i = 0; i < nslabs; i++) {
		io_tlb_list[i] = IO_TLB_SEGSIZE - (int)(i % IO_TLB_SEGSIZE);
		io_tlb_orig_addr[i] = kInvalid;
	}
	io_tlb_index = 0;
	if (verbose)
		swiotlb_report();
	max_segment = swiotlb_force == SWIOTLB_FORCE ? 1 : (unsigned int)(bytes & PAGE_MASK);
	return 0;
}

void __init swiotlb_boot_setup(int verbose)
{
	if (!io_tlb_nslabs)
		io_tlb_nslabs = IO_TLB_DEFAULT_SLOTS;
	size_t bytes = PAGE_ALIGN(io_tlb_nslabs << IO_TLB_SHIFT);
	char *tlb = (char *)memblock_virt_alloc_try_nid_nopanic(bytes, PAGE_SIZE, 0, arm64_dma_phys_limit,
	                                                        NUMA_NO_NODE);
	if (tlb && !swiotlb_setup_with_area(tlb, io_tlb_nslabs, verbose))
		return;
	if (tlb)
		__memblock_free_early(__pa(tlb), bytes);
	io_tlb_start = io_tlb_end = 0;
	printk(KERN_WARNING "Cannot allocate SWIOTLB buffer");
	no_iotlb_memory = true;
}

phys_addr_t swiotlb_tbl_map_single(struct device *hwdev, dma_addr_t tbl_dma_addr, phys_addr_t orig_addr,
                                   size_t size, enum dma_data_direction dir, unsigned long attrs)
{
	if (no_iotlb_memory)
		panic("Can not allocate SWIOTLB buffer earlier and can't now provide you with the DMA bounce buffer");
	BUG_ON(!size);

	unsigned long mask = dma_get_seg_boundary(hwdev);
	unsigned long offset_slots = ((tbl_dma_addr & mask) + kSlotSize - 1) >> IO_TLB_SHIFT;
	unsigned long max_slots = mask + 1 ? (mask + kSlotSize) >> IO_TLB_SHIFT : 1UL << (64 - IO_TLB_SHIFT);
	unsigned long nslots = (size + kSlotSize - 1) >> IO_TLB_SHIFT;
	// Large mappings stay page aligned.
	unsigned long stride = size >= PAGE_SIZE ? PAGE_SIZE >> IO_TLB_SHIFT : 1;

	unsigned long flags;
	spin_lock_irqsave(&io_tlb_lock, flags);
	unsigned long index = ALIGN(io_tlb_index, stride);
	if (index >= io_tlb_nslabs)
		index = 0;
	unsigned long wrap = index;
	bool found = false;
	do {
		if (!iommu_span_crosses_boundary(index, nslots, offset_slots, max_slots) &&
		    (unsigned long)io_tlb_list[index] >= nslots) {
			found = true;
			break;
		}
		index += stride;
		if (index >= io_tlb_nslabs)
			index = 0;
	} while (index != wrap);

	if (!found) {
		spin_unlock_irqrestore(&io_tlb_lock, flags);
		if (printk_ratelimit())
			printk(KERN_WARNING "%s: swiotlb buffer is full (sz: %zd bytes)\n", name_of(hwdev), size);
		return kInvalid;
	}
	for (unsigned long i = index; i < index + nslots; i++)
		io_tlb_list[i] = 0;
	renumber_before((long)index, 0);
	io_tlb_index = index + nslots < io_tlb_nslabs ? (unsigned int)(index + nslots) : 0;
	spin_unlock_irqrestore(&io_tlb_lock, flags);

	phys_addr_t tlb_addr = io_tlb_start + (index << IO_TLB_SHIFT);
	for (unsigned long i = 0; i < nslots; i++)
		io_tlb_orig_addr[index + i] = orig_addr + (i << IO_TLB_SHIFT);
	if (!(attrs & DMA_ATTR_SKIP_CPU_SYNC) && (dir == DMA_TO_DEVICE || dir == DMA_BIDIRECTIONAL))
		memcpy(lm(tlb_addr), lm(orig_addr), size);
	return tlb_addr;
}

void swiotlb_tbl_unmap_single(struct device *hwdev, phys_addr_t tlb_addr, size_t size,
                              enum dma_data_direction dir, unsigned long attrs)
{
	unsigned long nslots = (size + kSlotSize - 1) >> IO_TLB_SHIFT;
	unsigned long index = (tlb_addr - io_tlb_start) >> IO_TLB_SHIFT;
	phys_addr_t orig_addr = io_tlb_orig_addr[index];

	if (orig_addr != kInvalid && !(attrs & DMA_ATTR_SKIP_CPU_SYNC) &&
	    (dir == DMA_FROM_DEVICE || dir == DMA_BIDIRECTIONAL))
		memcpy(lm(orig_addr), lm(tlb_addr), size);

	unsigned long flags;
	spin_lock_irqsave(&io_tlb_lock, flags);
	// The run joins the free slots after it when they share its segment.
	unsigned long after = index + nslots;
	int count = after < ALIGN(index + 1, IO_TLB_SEGSIZE) && after < io_tlb_nslabs ? io_tlb_list[after] : 0;
	for (long i = (long)after - 1; i >= (long)index; i--) {
		io_tlb_list[i] = ++count;
		io_tlb_orig_addr[i] = kInvalid;
	}
	renumber_before((long)index, count);
	spin_unlock_irqrestore(&io_tlb_lock, flags);
}

void swiotlb_tbl_sync_single(struct device *hwdev, phys_addr_t tlb_addr, size_t size,
                             enum dma_data_direction dir, enum dma_sync_target target)
{
	unsigned long index = (tlb_addr - io_tlb_start) >> IO_TLB_SHIFT;
	phys_addr_t orig_addr = io_tlb_orig_addr[index];
	if (orig_addr == kInvalid)
		return;
	orig_addr += tlb_addr & (kSlotSize - 1);
	switch (target) {
	case SYNC_FOR_CPU:
		if (dir == DMA_FROM_DEVICE || dir == DMA_BIDIRECTIONAL)
			memcpy(lm(orig_addr), lm(tlb_addr), size);
		else
			BUG_ON(dir != DMA_TO_DEVICE);
		break;
	case SYNC_FOR_DEVICE:
		if (dir == DMA_TO_DEVICE || dir == DMA_BIDIRECTIONAL)
			memcpy(lm(tlb_addr), lm(orig_addr), size);
		else
			BUG_ON(dir != DMA_FROM_DEVICE);
		break;
	default:
		BUG();
	}
}

phys_addr_t map_single(struct device *hwdev, phys_addr_t phys, size_t size, enum dma_data_direction dir,
                       unsigned long attrs)
{
	if (swiotlb_force == SWIOTLB_NO_FORCE) {
		if (printk_ratelimit())
			printk(KERN_WARNING "%s: Cannot do DMA to address %pa\n", name_of(hwdev), &phys);
		return kInvalid;
	}
	return swiotlb_tbl_map_single(hwdev, phys_to_dma(hwdev, io_tlb_start), phys, size, dir, attrs);
}

dma_addr_t swiotlb_map_page(struct device *dev, struct page *page, unsigned long offset, size_t size,
                            enum dma_data_direction dir, unsigned long attrs)
{
	phys_addr_t phys = page_to_phys(page) + offset;
	dma_addr_t dev_addr = phys_to_dma(dev, phys);
	BUG_ON(dir == DMA_NONE);
	if (dma_capable(dev, dev_addr, size) && swiotlb_force != SWIOTLB_FORCE)
		return dev_addr;

	phys_addr_t map = map_single(dev, phys, size, dir, attrs);
	if (map == kInvalid) {
		swiotlb_full(dev, size, dir, true);
		return phys_to_dma(dev, io_tlb_overflow_buffer);
	}
	dev_addr = phys_to_dma(dev, map);
	if (dma_capable(dev, dev_addr, size))
		return dev_addr;
	// The area itself is out of the device's reach.
	swiotlb_tbl_unmap_single(dev, map, size, dir, attrs | DMA_ATTR_SKIP_CPU_SYNC);
	return phys_to_dma(dev, io_tlb_overflow_buffer);
}

void swiotlb_unmap_page(struct device *hwdev, dma_addr_t dev_addr, size_t size,
                        enum dma_data_direction dir, unsigned long attrs)
{
	phys_addr_t paddr = dma_to_phys(hwdev, dev_addr);
	BUG_ON(dir == DMA_NONE);
	if (is_swiotlb_buffer(paddr))
		swiotlb_tbl_unmap_single(hwdev, paddr, size, dir, attrs);
}

int swiotlb_map_sg_attrs(struct device *hwdev, struct scatterlist *sgl, int nelems,
                         enum dma_data_direction dir, unsigned long attrs)
{
	BUG_ON(dir == DMA_NONE);
	struct scatterlist *sg;
	int i;
	for_each_sg(sgl, sg, nelems, i) {
		phys_addr_t paddr = page_to_phys(sg_page(sg)) + sg->offset;
		dma_addr_t dev_addr = phys_to_dma(hwdev, paddr);
		if (swiotlb_force == SWIOTLB_FORCE || !dma_capable(hwdev, dev_addr, sg->length)) {
			phys_addr_t map = map_single(hwdev, paddr, sg->length, dir, attrs);
			if (map == kInvalid) {
				swiotlb_full(hwdev, sg->length, dir, false);
				swiotlb_unmap_sg_attrs(hwdev, sgl, i, dir, attrs | DMA_ATTR_SKIP_CPU_SYNC);
				sgl->dma_length = 0;
				return 0;
			}
			sg->dma_address = phys_to_dma(hwdev, map);
		} else {
			sg->dma_address = dev_addr;
		}
		sg->dma_length = sg->length;
	}
	return nelems;
}

void swiotlb_unmap_sg_attrs(struct device *hwdev, struct scatterlist *sgl, int nelems,
                            enum dma_data_direction dir, unsigned long attrs)
{
	BUG_ON(dir == DMA_NONE);
	struct scatterlist *sg;
	int i;
	for_each_sg(sgl, sg, nelems, i)
		swiotlb_unmap_page(hwdev, sg->dma_address, sg->dma_length, dir, attrs);
}

void swiotlb_sync_single_for_cpu(struct device *hwdev, dma_addr_t dev_addr, size_t size,
                                 enum dma_data_direction dir)
{
	sync_single(hwdev, dev_addr, size, dir, SYNC_FOR_CPU);
}

void swiotlb_sync_single_for_device(struct device *hwdev, dma_addr_t dev_addr, size_t size,
                                    enum dma_data_direction dir)
{
	sync_single(hwdev, dev_addr, size, dir, SYNC_FOR_DEVICE);
}

void swiotlb_sync_sg_for_cpu(struct device *hwdev, struct scatterlist *sgl, int nelems,
                             enum dma_data_direction dir)
{
	struct scatterlist *sg;
	int i;
	for_each_sg(sgl, sg, nelems, i)
		sync_single(hwdev, sg->dma_address, sg->dma_length, dir, SYNC_FOR_CPU);
}

void swiotlb_sync_sg_for_device(struct device *hwdev, struct scatterlist *sgl, int nelems,
                                enum dma_data_direction dir)
{
	struct scatterlist *sg;
	int i;
	for_each_sg(sgl, sg, nelems, i)
		sync_single(hwdev, sg->dma_address, sg->dma_length, dir, SYNC_FOR_DEVICE);
}

void *swiotlb_alloc_coherent(struct device *hwdev, size_t size, dma_addr_t *dma_handle, gfp_t flags)
{
	unsigned int order = (unsigned int)get_order(size);
	u64 mask = hwdev && hwdev->coherent_dma_mask ? hwdev->coherent_dma_mask : DMA_BIT_MASK(32);
	void *ret = (void *)__get_free_pages(flags, order);
	dma_addr_t dev_addr = 0;
	if (ret) {
		dev_addr = phys_to_dma(hwdev, __pa(ret));
		if (dev_addr + size - 1 > mask) {
			free_pages((unsigned long)ret, order);
			ret = nullptr;
		}
	}
	if (!ret) {
		// Slots of the area stand in for pages the device cannot reach.
		phys_addr_t paddr = map_single(hwdev, 0, size, DMA_FROM_DEVICE, 0);
		if (paddr == kInvalid)
			goto fail;
		ret = lm(paddr);
		dev_addr = phys_to_dma(hwdev, paddr);
		if (dev_addr + size - 1 > mask) {
			printk("hwdev DMA mask = 0x%016Lx, dev_addr = 0x%016Lx\n", (unsigned long long)mask,
			       (unsigned long long)dev_addr);
			swiotlb_tbl_unmap_single(hwdev, paddr, size, DMA_TO_DEVICE, DMA_ATTR_SKIP_CPU_SYNC);
			goto fail;
		}
	}
	*dma_handle = dev_addr;
	memset(ret, 0, size);
	return ret;

fail:
	printk(KERN_WARNING "swiotlb: coherent allocation failed for device %s size=%zu\n", name_of(hwdev), size);
	dump_stack();
	return nullptr;
}

void swiotlb_free_coherent(struct device *hwdev, size_t size, void *vaddr, dma_addr_t dev_addr)
{
	phys_addr_t paddr = dma_to_phys(hwdev, dev_addr);
	WARN_ON(irqs_disabled());
	if (!is_swiotlb_buffer(paddr))
		free_pages((unsigned long)vaddr, (unsigned int)get_order(size));
	else
		swiotlb_tbl_unmap_single(hwdev, paddr, size, DMA_TO_DEVICE, DMA_ATTR_SKIP_CPU_SYNC);
}

int swiotlb_dma_mapping_error(struct device *hwdev, dma_addr_t dma_addr)
{
	return dma_addr == phys_to_dma(hwdev, io_tlb_overflow_buffer);
}

int swiotlb_dma_supported(struct device *hwdev, u64 mask)
{
	return phys_to_dma(hwdev, io_tlb_end - 1) <= mask;
}

}
