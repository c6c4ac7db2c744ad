// PL011 and SBSA UARTs: the early consoles "pl011" and "qdf2400_e44".
// Both use the standard register layout at fixed offsets and poll the flag
// register.
#include <zorva/earlycon.h>
#include <zorva/errno.h>
#include <asm/sysreg.h>

namespace {

constexpr unsigned kRegData = 0x00;
constexpr unsigned kRegFlags = 0x18;
constexpr u32 kFlagBusy = 0x08;
constexpr u32 kFlagTxFull = 0x20;
constexpr u32 kFlagTxEmpty = 0x80;

u32 pl011_read_flags(struct uart_port *port)
{
	return *(volatile u32 *)((char *)port->mapped_regs + kRegFlags);
}

void pl011_wait_while(struct uart_port *port, u32 bits)
{
	while (pl011_read_flags(port) & bits)
		cpu_relax();
}

void pl011_early_putchar(struct uart_port *port, int ch)
{
	pl011_wait_while(port, kFlagTxFull);
	char *data = (char *)port->mapped_regs + kRegData;
	if (port->io_type == UART_IO_MEM32)
		*(volatile u32 *)data = (u8)ch;
	else
		*(volatile u8 *)data = (u8)ch;
	pl011_wait_while(port, kFlagBusy);
}

// QDF2400 erratum 44: the busy flag cannot be trusted, so wait for the
// transmit FIFO to drain instead.
void qdf2400_e44_putchar(struct uart_port *port, int ch)
{
	pl011_wait_while(port, kFlagTxFull);
	*(volatile u32 *)((char *)port->mapped_regs + kRegData) = (u8)ch;
	while (!(pl011_read_flags(port) & kFlagTxEmpty))
		cpu_relax();
}

void pl011_early_write(struct console *con, const char *s, unsigned n)
{
	struct earlycon_port *dev = (struct earlycon_port *)con->data;
	uart_console_write(&dev->port, s, n, pl011_early_putchar);
}

void qdf2400_e44_early_write(struct console *con, const char *s, unsigned n)
{
	struct earlycon_port *dev = (struct earlycon_port *)con->data;
	uart_console_write(&dev->port, s, n, qdf2400_e44_putchar);
}

} // namespace

extern "C" {

int __init pl011_early_console_setup(struct earlycon_port *device, const char *options)
{
	if (!device->port.mapped_regs)
		return -ENODEV;
	device->console_rec.write = pl011_early_write;
	return 0;
}

int __init qdf2400_e44_early_console_setup(struct earlycon_port *device, const char *options)
{
	if (!device->port.mapped_regs)
		return -ENODEV;
	device->console_rec.write = qdf2400_e44_early_write;
	return 0;
}

}
