// Early consoles: a console on a UART (or the semihosting channel) brought up
// from the "earlycon" boot option or from the device tree's stdout path,
// before any driver is registered. There is one early console device; the
// table below lists the console types it can become.
#include <zorva/earlycon.h>
#include <zorva/of_fdt.h>
#include <zorva/init.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <asm/fixmap.h>
#include <asm/semihost.h>
#include <libfdt.h>
#include <zorva/kstrtox.h>

extern "C" {

struct earlycon_port earlycon_dev;
bool earlycon_requested;

static int smh_early_console_setup(struct earlycon_port *device, const char *options);

const struct earlycon_entry early_console_table[] = {
	{"smh", "", smh_early_console_setup},
	{"palmchip", "ralink,rt2880-uart", serial8250_palmchip_early_console_setup},
	{"uart", "snps,dw-apb-uart", serial8250_early_console_setup},
	{"uart", "nvidia,tegra20-uart", serial8250_early_console_setup},
	{"ns16550a", "ns16550a", serial8250_early_console_setup},
	{"ns16550", "ns16550", serial8250_early_console_setup},
	{"uart", "", serial8250_early_console_setup},
	{"uart8250", "", serial8250_early_console_setup},
	{"qdf2400_e44", "", qdf2400_e44_early_console_setup},
	{"pl011", "arm,sbsa-uart", pl011_early_console_setup},
	{"pl011", "arm,pl011", pl011_early_console_setup},
};
const size_t early_console_table_size = ARRAY_SIZE(early_console_table);

bool earlycon_enabled(void)
{
	for (struct console *c = console_drivers; c; c = c->next)
		if (c == &earlycon_dev.console_rec)
			return true;
	return false;
}

}

namespace {

constexpr u32 kEarlyUartClock = BASE_BAUD * 16;

// Starts a set-up from a clean device: nothing of an earlier attempt that
// failed (its address, register spacing or write operation) may carry over.
void earlycon_reset(void)
{
	memset(&earlycon_dev, 0, sizeof(earlycon_dev));
	earlycon_dev.console_rec.flags = CONF_PRINT_BUFFER | CONF_BOOT;
	spin_lock_init(&earlycon_dev.port.lock);
}

// Maps the page holding the registers into the early console's fixed slot as
// device memory; returns the address of `phys` itself.
void *earlycon_map(phys_addr_t phys)
{
	return (void *)arm64_fixmap_set_offset(FIX_EARLYCON_MEM_BASE, phys, FIXMAP_PAGE_IO);
}

bool is_memory_kind(unsigned char kind)
{
	return kind == UART_IO_MEM || kind == UART_IO_MEM16 || kind == UART_IO_MEM32 ||
	       kind == UART_IO_MEM32BE;
}

// The entry name is a stem and an optional decimal number: "pl011" is the
// console "pl" with index 11.
void earlycon_name(const struct earlycon_entry *entry)
{
	struct console *con = &earlycon_dev.console_rec;
	struct uart_port *port = &earlycon_dev.port;
	size_t len = strlen(entry->name);
	while (len && entry->name[len - 1] >= '0' && entry->name[len - 1] <= '9')
		len--;
	if (entry->name[len])
		con->index = (short)simple_strtoul(entry->name + len, nullptr, 10);
	strlcpy(con->name, entry->name, min(len + 1, sizeof(con->name)));
	con->data = &earlycon_dev;

	if (is_memory_kind(port->io_type)) {
		const char *width = port->io_type == UART_IO_MEM16     ? "16"
		                    : port->io_type == UART_IO_MEM32   ? "32"
		                    : port->io_type == UART_IO_MEM32BE ? "32be"
		                                                       : "";
		printk(KERN_INFO "earlycon: %s%d at MMIO%s %pa (options '%s')\n", con->name, con->index,
		       width, &port->iomem_base, earlycon_dev.options);
	} else {
		printk(KERN_INFO "earlycon: %s%d at I/O port 0x%lx (options '%s')\n", con->name,
		       con->index, port->io_port, earlycon_dev.options);
	}
}

// Sets the console up through its entry and hands it to the kernel log.
int earlycon_start(const struct earlycon_entry *entry, const char *options)
{
	earlycon_name(entry);
	int err = entry->setup(&earlycon_dev, options);
	if (err < 0)
		return err;
	if (!earlycon_dev.console_rec.write)
		return -ENODEV;
	register_console(&earlycon_dev.console_rec);
	return 0;
}

// `options` is what follows the entry name and its comma: an access method
// and address ("mmio32,0x9000000" or "0x9000000"), then optionally the line
// settings ("115200n8").
int earlycon_register(const struct earlycon_entry *entry, const char *options)
{
	struct uart_port *port = &earlycon_dev.port;

	earlycon_reset();
	port->uartclk = kEarlyUartClock;
	if (options) {
		unsigned char kind;
		resource_size_t addr;
		const char *rest;
		if (!uart_parse_earlycon(options, &kind, &addr, &rest) &&
		    (is_memory_kind(kind) || kind == UART_IO_PORT)) {
			port->io_type = kind;
			if (kind == UART_IO_PORT) {
				port->io_port = addr;
			} else {
				port->iomem_base = addr;
				if (kind == UART_IO_MEM16)
					port->iomem_reg_shift = 1;
				else if (kind == UART_IO_MEM32 || kind == UART_IO_MEM32BE)
					port->iomem_reg_shift = 2;
			}
			if (rest) {
				earlycon_dev.baud = (u32)simple_strtoul(rest, nullptr, 0);
				const char *blank = strchr(rest, ' ');
				size_t n = blank ? (size_t)(blank - rest) : strlen(rest);
				strlcpy(earlycon_dev.options, rest,
				        min(n + 1, sizeof(earlycon_dev.options)));
			}
			// The set-up reads the parsed settings from the device.
			options = nullptr;
		}
	}
	if (port->iomem_base)
		port->mapped_regs = earlycon_map(port->iomem_base);
	return earlycon_start(entry, options);
}

// The semihosting console: each character goes to the debugger or emulator
// through the SYS_WRITEC call.
void smh_putchar(struct uart_port *, int ch)
{
	char c = (char)ch;
	semihost_call(SEMIHOST_SYS_WRITEC, (u64)&c);
}

void smh_write(struct console *con, const char *s, unsigned n)
{
	struct earlycon_port *dev = (struct earlycon_port *)con->data;
	uart_console_write(&dev->port, s, n, smh_putchar);
}

} // namespace

extern "C" {

static int __init smh_early_console_setup(struct earlycon_port *device, const char *options)
{
	device->console_rec.write = smh_write;
	return 0;
}

int __init earlycon_select(const char *text)
{
	if (!text || !text[0])
		return -EINVAL;
	if (earlycon_enabled())
		return -EALREADY;
	for (const auto &entry : early_console_table) {
		size_t len = strlen(entry.name);
		if (strncmp(text, entry.name, len))
			continue;
		const char *options = nullptr;
		if (text[len]) {
			if (text[len] != ',')
				continue;
			options = text + len + 1;
		}
		return earlycon_register(&entry, options);
	}
	return -ENOENT;
}

// "earlycon" alone asks the firmware's description for the console;
// "earlycon=<name>[,<options>]" names it. An unknown name and a second early
// console are not errors of the option.
int __init earlycon_setup(char *value)
{
	if (!value || !value[0]) {
		earlycon_requested = true;
		return 0;
	}
	int err = earlycon_select(value);
	if (err == -ENOENT || err == -EALREADY)
		return 0;
	return err;
}
early_param("earlycon", earlycon_setup);

int __init earlycon_from_devicetree(const struct earlycon_entry *entry, int node,
                                    const char *options)
{
	struct uart_port *port = &earlycon_dev.port;
	u32 val;

	// A registered early console is live: it is not set up again.
	if (earlycon_enabled())
		return -EALREADY;
	earlycon_reset();
	port->io_type = UART_IO_MEM;
	u64 addr = fdt_translate_address(dt_boot_blob, node);
	if (addr == OF_BAD_ADDR) {
		printk(KERN_WARNING "earlycon: [%s] bad address\n", entry->name);
		return -ENXIO;
	}
	port->iomem_base = addr;
	if (of_fdt_read_early_cell(node, "reg-offset", &val))
		port->iomem_base += val;
	port->uartclk = kEarlyUartClock;
	port->mapped_regs = earlycon_map(port->iomem_base);

	if (of_fdt_read_early_cell(node, "reg-shift", &val))
		port->iomem_reg_shift = (u8)val;
	bool big_endian = of_fdt_node_big_endian(dt_boot_blob, node);
	if (of_fdt_read_early_cell(node, "reg-io-width", &val)) {
		switch (val) {
		case 1:
			port->io_type = UART_IO_MEM;
			break;
		case 2:
			port->io_type = UART_IO_MEM16;
			break;
		case 4:
			port->io_type = big_endian ? UART_IO_MEM32BE : UART_IO_MEM32;
			break;
		default:
			printk(KERN_WARNING "earlycon: [%s] unsupported reg-io-width\n", entry->name);
			return -EINVAL;
		}
	}
	if (of_fdt_read_early_cell(node, "current-speed", &val))
		earlycon_dev.baud = val;
	if (options) {
		earlycon_dev.baud = (u32)simple_strtoul(options, nullptr, 0);
		strlcpy(earlycon_dev.options, options, sizeof(earlycon_dev.options));
	}
	return earlycon_start(entry, options);
}

}
