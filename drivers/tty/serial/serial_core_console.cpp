// The serial core's console routines: character output for console write
// operations, console option parsing ("115200n8r", "mmio32,0x9000000,..."),
// line set-up from those options and the console's tty device.
#include <zorva/serial_core.h>
#include <zorva/console.h>
#include <zorva/termios.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/kstrtox.h>

extern "C" {

void uart_console_write(struct uart_port *port, const char *s, unsigned int count,
                        void (*putchar)(struct uart_port *, int))
{
	for (unsigned int i = 0; i < count; i++) {
		// Consoles print bare line feeds; a terminal needs the return too.
		if (s[i] == '\n')
			putchar(port, '\r');
		putchar(port, (unsigned char)s[i]);
	}
}

void uart_parse_options(const char *options, int *baud, int *parity, int *bits, int *flow)
{
	char *s;
	*baud = (int)simple_strtoul(options, &s, 10);
	if (*s)
		*parity = *s++;
	if (*s)
		*bits = *s++ - '0';
	if (*s)
		*flow = *s;
}

int uart_set_options(struct uart_port *port, struct console *co, int baud, int parity, int bits,
                     int flow)
{
	static struct ktermios dummy;
	struct ktermios termios = {};

	// The console set-up of an enabled console already initialised the lock
	// and may be holding it while it prints.
	struct console *pc = port->console_rec;
	if (!(pc && pc->index == (short)port->line && (pc->flags & CONF_ENABLED)))
		spin_lock_init(&port->lock);

	termios.c_cflag = CREAD | HUPCL | CLOCAL;
	tty_termios_encode_baud_rate(&termios, baud, baud);
	termios.c_cflag |= bits == 7 ? CS7 : CS8;
	switch (parity) {
	case 'o':
	case 'O':
		termios.c_cflag |= PARODD;
		[[fallthrough]];
	case 'e':
	case 'E':
		termios.c_cflag |= PARENB;
		break;
	}
	if (flow == 'r')
		termios.c_cflag |= CRTSCTS;

	port->modem_ctrl |= TIOCM_DTR;
	port->ops->set_termios(port, &termios, &dummy);
	// The serial core copies this into the tty at the first open.
	if (co)
		co->cflag = (int)termios.c_cflag;
	return 0;
}

int uart_parse_earlycon(const char *text, unsigned char *io_type, resource_size_t *address,
                        const char **options)
{
	static const struct {
		const char *prefix;
		unsigned char kind;
	} methods[] = {
		{"mmio,", UART_IO_MEM},          {"mmio16,", UART_IO_MEM16},
		{"mmio32,", UART_IO_MEM32},      {"mmio32be,", UART_IO_MEM32BE},
		{"mmio32native,", UART_IO_MEM32}, {"io,", UART_IO_PORT},
	};
	const char *p = nullptr;
	unsigned char kind = 0;

	for (const auto &m : methods) {
		size_t n = strlen(m.prefix);
		if (!strncmp(text, m.prefix, n)) {
			p = text + n;
			kind = m.kind;
			break;
		}
	}
	if (!p) {
		if (strncmp(text, "0x", 2))
			return -EINVAL;
		p = text;
		kind = UART_IO_MEM;
	}

	const char *comma = strchr(p, ',');
	size_t len = comma ? (size_t)(comma - p) : strlen(p);
	// The address is one whole number up to the next comma.
	char number[24];
	unsigned long long value;
	if (len >= sizeof(number))
		return -EINVAL;
	memcpy(number, p, len);
	number[len] = 0;
	if (kstrtoull(number, 0, &value))
		return -EINVAL;
	*io_type = kind;
	*address = value;
	*options = comma ? comma + 1 : nullptr;
	return 0;
}

// The console device operation of uart consoles: `data` is the uart driver.
struct tty_driver *uart_console_tty(struct console *co, int *index)
{
	struct uart_driver *drv = (struct uart_driver *)co->data;
	*index = co->index;
	return drv->tty_driver;
}

struct uart_port *uart_pick_console_port(struct uart_port *ports, int nr, struct console *co)
{
	if (nr <= 0)
		return nullptr;
	int idx = co->index;
	if (idx < 0 || idx >= nr)
		idx = 0;
	if (!ports[idx].io_port && !ports[idx].mapped_regs) {
		// The first port with an address; when none has one the index
		// stays where it is, inside the table.
		for (int i = 0; i < nr; i++) {
			if (ports[i].io_port || ports[i].mapped_regs) {
				idx = i;
				break;
			}
		}
	}
	co->index = (short)idx;
	return &ports[idx];
}

}
