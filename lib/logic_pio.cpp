// Logical I/O ports. Every host with an I/O space registers a range and is
// given a block of port numbers: memory-mapped hosts from 0 up, packed in
// registration order, and hosts that serve their ports through their own
// accessors in the 16 KiB at the top. The accessors route a port to the
// CPU's PCI I/O window or to the host's accessor table. Registrations are
// serialised by io_range_mutex; lookups walk the list under RCU, so the
// accessors may run in any context.
#define pr_fmt(fmt) "LOGIC PIO: " fmt
#include <zorva/logic_pio.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/mutex.h>
#include <zorva/printk.h>
#include <zorva/rcupdate.h>
#include <asm/io.h>

namespace {

constexpr resource_size_t kSize64K = 0x10000;

LIST_HEAD(io_range_list);
DEFINE_MUTEX(io_range_mutex);

// The range holding a port, or none.
struct logic_pio_range *find_io_range(unsigned long pio)
{
	struct logic_pio_range *range, *found = nullptr;
	rcu_read_lock();
	list_for_each_entry_rcu(range, &io_range_list, list) {
		if (range->io_start <= pio && pio < range->io_start + range->size) {
			found = range;
			break;
		}
	}
	rcu_read_unlock();
	if (!found)
		pr_err("PIO entry token %lx invalid\n", pio);
	return found;
}

// All ones of the width, the value of a read from nowhere.
template <class T> constexpr T all_ones() { return (T)~(T)0; }

// The host range serving an indirect port, or none (warned once).
const struct logic_pio_range *indirect_host(unsigned long addr)
{
	const struct logic_pio_range *entry = find_io_range(addr);
	if (entry && entry->ops)
		return entry;
	WARN_ON_ONCE(1);
	return nullptr;
}

template <class T> T logic_in(unsigned long addr)
{
	if (addr < MMIO_UPPER_LIMIT) {
		const volatile void *p = (const u8 *)PCI_IOBASE + addr;
		if constexpr (sizeof(T) == 1)
			return readb(p);
		else if constexpr (sizeof(T) == 2)
			return readw(p);
		else
			return readl(p);
	}
	if (addr < IO_SPACE_LIMIT) {
		const struct logic_pio_range *entry = indirect_host(addr);
		if (entry)
			return (T)entry->ops->in(entry->hostdata, addr, sizeof(T));
	}
	return all_ones<T>();
}

template <class T> void logic_out(T value, unsigned long addr)
{
	if (addr < MMIO_UPPER_LIMIT) {
		volatile void *p = (u8 *)PCI_IOBASE + addr;
		if constexpr (sizeof(T) == 1)
			writeb(value, p);
		else if constexpr (sizeof(T) == 2)
			writew(value, p);
		else
			writel(value, p);
		return;
	}
	if (addr < IO_SPACE_LIMIT) {
		const struct logic_pio_range *entry = indirect_host(addr);
		if (entry)
			entry->ops->out(entry->hostdata, addr, value, sizeof(T));
	}
}

template <class T> T raw_read(const volatile void *p)
{
	if constexpr (sizeof(T) == 1)
		return __raw_readb(p);
	else if constexpr (sizeof(T) == 2)
		return __raw_readw(p);
	else
		return __raw_readl(p);
}

template <class T> void raw_write(T value, volatile void *p)
{
	if constexpr (sizeof(T) == 1)
		__raw_writeb(value, p);
	else if constexpr (sizeof(T) == 2)
		__raw_writew(value, p);
	else
		__raw_writel(value, p);
}

// String forms: count accesses to the one port.
template <class T> void logic_ins(unsigned long addr, void *buffer, unsigned int count)
{
	if (addr < MMIO_UPPER_LIMIT) {
		const volatile void *p = (const u8 *)PCI_IOBASE + addr;
		T *buf = (T *)buffer;
		while (count--)
			*buf++ = raw_read<T>(p);
		return;
	}
	if (addr < IO_SPACE_LIMIT) {
		const struct logic_pio_range *entry = indirect_host(addr);
		if (entry)
			entry->ops->ins(entry->hostdata, addr, buffer, sizeof(T), count);
	}
}

template <class T> void logic_outs(unsigned long addr, const void *buffer, unsigned int count)
{
	if (addr < MMIO_UPPER_LIMIT) {
		volatile void *p = (u8 *)PCI_IOBASE + addr;
		const T *buf = (const T *)buffer;
		while (count--)
			raw_write<T>(*buf++, p);
		return;
	}
	if (addr < IO_SPACE_LIMIT) {
		const struct logic_pio_range *entry = indirect_host(addr);
		if (entry)
			entry->ops->outs(entry->hostdata, addr, buffer, sizeof(T), count);
	}
}

} // namespace

extern "C" {

int logic_pio_add_range(struct logic_pio_range *new_range)
{
	if (!new_range || !new_range->fwnode || !new_range->size)
		return -EINVAL;

	resource_size_t start = new_range->hw_start;
	resource_size_t end = new_range->hw_start + new_range->size;
	resource_size_t mmio_sz = 0, iio_sz = MMIO_UPPER_LIMIT;
	int ret = 0;
	mutex_lock(&io_range_mutex);
	struct logic_pio_range *range;
	list_for_each_entry(range, &io_range_list, list) {
		if (range->fwnode == new_range->fwnode)
			goto out; // already registered
		if (range->flags == LOGIC_PIO_CPU_MMIO && new_range->flags == LOGIC_PIO_CPU_MMIO) {
			if (start >= range->hw_start + range->size || end < range->hw_start) {
				mmio_sz += range->size;
			} else {
				ret = -EFAULT;
				goto out;
			}
		} else if (range->flags == LOGIC_PIO_INDIRECT && new_range->flags == LOGIC_PIO_INDIRECT) {
			iio_sz += range->size;
		}
	}

	if (new_range->flags == LOGIC_PIO_CPU_MMIO) {
		if (mmio_sz + new_range->size - 1 > MMIO_UPPER_LIMIT) {
			if (mmio_sz + kSize64K - 1 > MMIO_UPPER_LIMIT) {
				ret = -E2BIG;
				goto out;
			}
			// Room for a small window only.
			new_range->size = kSize64K;
			pr_warn("Requested IO range too big, new size set to 64K\n");
		}
		new_range->io_start = mmio_sz;
	} else if (new_range->flags == LOGIC_PIO_INDIRECT) {
		if (iio_sz + new_range->size - 1 > IO_SPACE_LIMIT) {
			ret = -E2BIG;
			goto out;
		}
		new_range->io_start = iio_sz;
	} else {
		ret = -EINVAL;
		goto out;
	}
	list_add_rcu(&new_range->list, io_range_list.prev);
out:
	mutex_unlock(&io_range_mutex);
	return ret;
}

struct logic_pio_range *logic_pio_find_by_fwnode(struct fwnode_handle *fwnode)
{
	struct logic_pio_range *range, *found = nullptr;
	rcu_read_lock();
	list_for_each_entry_rcu(range, &io_range_list, list) {
		if (range->fwnode == fwnode) {
			found = range;
			break;
		}
	}
	rcu_read_unlock();
	return found;
}

resource_size_t logic_pio_to_hw_address(unsigned long pio)
{
	struct logic_pio_range *range = find_io_range(pio);
	return range ? range->hw_start + pio - range->io_start : (resource_size_t)~0ULL;
}

unsigned long logic_pio_hw_to_pio(struct fwnode_handle *fwnode, resource_size_t addr,
                                  resource_size_t size)
{
	struct logic_pio_range *range = logic_pio_find_by_fwnode(fwnode);
	if (!range || range->flags == LOGIC_PIO_CPU_MMIO) {
		pr_err("IO range not found or invalid\n");
		return ~0UL;
	}
	if (range->size < size) {
		pr_err("resource size %pa cannot fit in IO range size %pa\n", &size, &range->size);
		return ~0UL;
	}
	return addr - range->hw_start + range->io_start;
}

unsigned long logic_pio_from_cpu_address(resource_size_t addr)
{
	struct logic_pio_range *range;
	unsigned long pio = ~0UL;
	rcu_read_lock();
	list_for_each_entry_rcu(range, &io_range_list, list) {
		if (range->flags == LOGIC_PIO_CPU_MMIO && addr >= range->hw_start &&
		    addr < range->hw_start + range->size) {
			pio = addr - range->hw_start + range->io_start;
			break;
		}
	}
	rcu_read_unlock();
	if (pio == ~0UL)
		pr_err("addr %llx not registered in io_range_list\n", (unsigned long long)addr);
	return pio;
}

u8 logic_inb(unsigned long addr) { return logic_in<u8>(addr); }
u16 logic_inw(unsigned long addr) { return logic_in<u16>(addr); }
u32 logic_inl(unsigned long addr) { return logic_in<u32>(addr); }
void logic_outb(u8 value, unsigned long addr) { logic_out<u8>(value, addr); }
void logic_outw(u16 value, unsigned long addr) { logic_out<u16>(value, addr); }
void logic_outl(u32 value, unsigned long addr) { logic_out<u32>(value, addr); }
void logic_insb(unsigned long addr, void *buffer, unsigned int count) { logic_ins<u8>(addr, buffer, count); }
void logic_insw(unsigned long addr, void *buffer, unsigned int count) { logic_ins<u16>(addr, buffer, count); }
void logic_insl(unsigned long addr, void *buffer, unsigned int count) { logic_ins<u32>(addr, buffer, count); }
void logic_outsb(unsigned long addr, const void *buffer, unsigned int count) { logic_outs<u8>(addr, buffer, count); }
void logic_outsw(unsigned long addr, const void *buffer, unsigned int count) { logic_outs<u16>(addr, buffer, count); }
void logic_outsl(unsigned long addr, const void *buffer, unsigned int count) { logic_outs<u32>(addr, buffer, count); }

}
