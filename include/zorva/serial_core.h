// The serial core: the records a UART driver fills (its `uart_driver`, one
// `uart_port` per hardware port and the `uart_ops` table) and the console
// routines UART drivers share.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock.h>

struct console;
struct device;
struct module;
struct tty_driver;
struct ktermios;
struct attribute_group;
struct serial_settings;
struct uart_line_state;
struct uart_port;

// Access methods (`io_type`).
#define UART_IO_PORT 0       // port I/O
#define UART_IO_HUB 1        // indexed port I/O through `hub_subport`
#define UART_IO_MEM 2        // memory, 8-bit
#define UART_IO_MEM32 3      // memory, 32-bit
#define UART_IO_REMAPPED 4   // remapped 32-bit memory
#define UART_IO_RESERVED 5   // no accessors of its own
#define UART_IO_MEM32BE 6    // memory, 32-bit big-endian
#define UART_IO_MEM16 7      // memory, 16-bit

// Modem-control bits (TIOCM values).
#define TIOCM_DTR 0x002
#define TIOCM_RTS 0x004
#define TIOCM_CTS 0x020
#define TIOCM_CD 0x040
#define TIOCM_RI 0x080
#define TIOCM_DSR 0x100
#define TIOCM_OUT1 0x2000
#define TIOCM_OUT2 0x4000
#define TIOCM_LOOP 0x8000

#define TIOCSER_TEMT 1

// The input clock every early console assumes: a base baud rate of 115200.
#define BASE_BAUD 115200

// Port flags (`flags` of `uart_port`).
#define PORTF_ALIAS_57600 0x10
#define PORTF_ALIAS_115200 0x20
#define PORTF_ALIAS_230400 0x1000
#define PORTF_ALIAS_460800 0x1010
#define PORTF_ALIAS_CUSTOM 0x30
#define PORTF_ALIAS_MASK 0x1030
#define PORTF_PROBE_IRQ 0x80
#define PORTF_LOW_LATENCY 0x2000
#define PORTF_USER_MASK 0x3030
#define PORTF_ADMIN_MASK 0x17fff
#define PORTF_HW_XONXOFF 0x400000
#define PORTF_FIXED_TYPE 0x8000000
#define PORTF_CONFIGURE_AT_ATTACH 0x10000000
#define PORTF_FIXED_ADDRESS 0x20000000
#define PORTF_REMOVING 0x40000000

// Flow-status bits (`flow_status` of `uart_port`).
#define FLOW_CTS_ENABLED 0x1
#define FLOW_DCD_ENABLED 0x2
#define FLOW_AUTO_RTS 0x4
#define FLOW_AUTO_CTS 0x8
#define FLOW_AUTO_XOFF 0x10

// RS-485 settings of a port (32 bytes).
struct serial_rs485 {
	u32 flags;              // bit 0 enabled, bit 2 RTS level after send
	u32 delay_before_send;  // milliseconds
	u32 delay_after_send;   // milliseconds
	u32 reserved[5];
};

struct uart_counters {
	u32 cts, dsr, rng, dcd, rx, tx, frame, overrun, parity, brk, buf_overrun;
};

// The operations every UART driver fills; an absent optional slot is null.
struct uart_ops {
	u32 (*transmitter_empty)(struct uart_port *port);
	void (*set_mctrl)(struct uart_port *port, u32 modem_ctrl);
	u32 (*get_mctrl)(struct uart_port *port);
	void (*stop_transmit)(struct uart_port *port);
	void (*start_transmit)(struct uart_port *port);
	void (*throttle)(struct uart_port *port);
	void (*unthrottle)(struct uart_port *port);
	void (*send_flow_char)(struct uart_port *port, char ch);
	void (*stop_receive)(struct uart_port *port);
	void (*enable_modem_status)(struct uart_port *port);
	void (*set_break)(struct uart_port *port, int on);
	int (*startup)(struct uart_port *port);
	void (*shutdown)(struct uart_port *port);
	void (*flush_buffer)(struct uart_port *port);
	void (*set_termios)(struct uart_port *port, struct ktermios *termios, struct ktermios *old);
	void (*set_ldisc)(struct uart_port *port, struct ktermios *termios);
	void (*pm)(struct uart_port *port, unsigned int state, unsigned int old_state);
	const char *(*type)(struct uart_port *port);
	void (*release_resources)(struct uart_port *port);
	int (*request_resources)(struct uart_port *port);
	void (*autoconfigure)(struct uart_port *port, int flags);
	int (*check_settings)(struct uart_port *port, struct serial_settings *settings);
	int (*ioctl)(struct uart_port *port, unsigned int cmd, unsigned long arg);
	int (*poll_setup)(struct uart_port *port);
	void (*poll_write_char)(struct uart_port *port, unsigned char ch);
	int (*poll_read_char)(struct uart_port *port);
};

// One hardware port, embedded at the start of a driver's own port record.
struct uart_port {
	spinlock_t lock;
	unsigned long io_port;
	void *mapped_regs;
	u32 (*reg_read)(struct uart_port *port, int offset);
	void (*reg_write)(struct uart_port *port, int offset, int value);
	void (*set_termios)(struct uart_port *port, struct ktermios *termios, struct ktermios *old);
	void (*set_ldisc)(struct uart_port *port, struct ktermios *termios);
	u32 (*get_mctrl)(struct uart_port *port);
	void (*set_mctrl)(struct uart_port *port, u32 modem_ctrl);
	int (*startup)(struct uart_port *port);
	void (*shutdown)(struct uart_port *port);
	void (*throttle)(struct uart_port *port);
	void (*unthrottle)(struct uart_port *port);
	int (*irq_handler)(struct uart_port *port);
	void (*pm)(struct uart_port *port, unsigned int state, unsigned int old_state);
	void (*break_handler)(struct uart_port *port);
	int (*configure_rs485)(struct uart_port *port, struct serial_rs485 *rs485);
	u32 irq;
	unsigned long irq_request_flags;
	u32 uartclk;
	u32 xmit_fifo_size;
	u8 flow_char;
	u8 iomem_reg_shift;
	u8 io_type;
	u8 port_quirks;
	u32 status_report_mask;
	u32 status_ignore_mask;
	struct uart_line_state *state;
	struct uart_counters counters;
	struct console *console_rec;
	unsigned long sysrq_deadline;
	u32 flags;
	u32 flow_status;
	s32 cts_stopped;
	u32 modem_ctrl;
	u32 timeout;
	u32 type;
	const struct uart_ops *ops;
	u32 custom_divisor;
	u32 line;
	u32 minor;
	phys_addr_t iomem_base;
	resource_size_t iomem_size;
	struct device *dev;
	u8 hub_subport;
	u8 suspended;
	u8 wake_irq_armed;
	char *name;
	const struct attribute_group *extra_attrs;
	const struct attribute_group **device_groups;
	struct serial_rs485 rs485;
	void *driver_private;
};

// One UART driver.
struct uart_driver {
	struct module *owner;
	const char *driver_name;
	const char *name_stem;
	int major;
	int minor;
	int line_count;
	struct console *console_rec;
	struct uart_line_state *state;
	struct tty_driver *tty_driver;
};

__BEGIN_C
// Console routines shared by UART drivers.
void uart_console_write(struct uart_port *port, const char *s, unsigned int count,
                        void (*putchar)(struct uart_port *, int));
void uart_parse_options(const char *options, int *baud, int *parity, int *bits, int *flow);
int uart_set_options(struct uart_port *port, struct console *co, int baud, int parity, int bits,
                     int flow);
int uart_parse_earlycon(const char *text, unsigned char *io_type, resource_size_t *address,
                        const char **options);
struct tty_driver *uart_console_tty(struct console *co, int *index);
struct uart_port *uart_pick_console_port(struct uart_port *ports, int nr, struct console *co);
__END_C
