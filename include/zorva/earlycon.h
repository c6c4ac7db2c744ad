// Early consoles: a console brought up from the "earlycon" boot option or
// from the device tree's stdout path before any driver is registered.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/console.h>
#include <zorva/serial_core.h>

// The early console device (one instance, `earlycon_dev`).
struct earlycon_port {
	struct console console_rec;
	struct uart_port port;
	char options[16];
	u32 baud;
};

// One early console type. Entries are 160 bytes apart.
struct earlycon_entry {
	char name[16];
	char compatible[128];   // device-tree compatible string, or empty
	// Prepares the device; must set the write operation of its console.
	int (*setup)(struct earlycon_port *device, const char *options);
} __aligned(32);

static_assert(sizeof(struct earlycon_entry) == 160, "early console entries are 160 bytes apart");

__BEGIN_C
extern struct earlycon_port earlycon_dev;
extern const struct earlycon_entry early_console_table[];
extern const size_t early_console_table_size;
// Set when "earlycon" was given without a device: the firmware's description
// (the device tree's stdout path or ACPI's serial-port table) chooses it.
extern bool earlycon_requested;

// The "earlycon" early option.
int earlycon_setup(char *value);
int earlycon_select(const char *text);
int earlycon_from_devicetree(const struct earlycon_entry *entry, int node, const char *options);
// True while the early console is on the kernel log's console list.
bool earlycon_enabled(void);

// Early console set-ups of the UART drivers.
int pl011_early_console_setup(struct earlycon_port *device, const char *options);
int qdf2400_e44_early_console_setup(struct earlycon_port *device, const char *options);
int serial8250_early_console_setup(struct earlycon_port *device, const char *options);
int serial8250_palmchip_early_console_setup(struct earlycon_port *device, const char *options);
__END_C
