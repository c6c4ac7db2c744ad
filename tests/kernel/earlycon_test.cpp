// Serial consoles and early consoles: the serial core's console routines,
// the "earlycon" option, early consoles from device-tree nodes and from the
// stdout path, and (in their own boots) the early console a boot asked for.
#include "ktest.h"
#include "dt_blobs.h"
#include <zorva/kmsg_dump.h>
#include <zorva/earlycon.h>
#include <zorva/termios.h>
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <asm/fixmap.h>

namespace {

// ---- Serial core console routines ----

char written[64];
size_t written_len;

void record_char(struct uart_port *, int ch)
{
	if (written_len < sizeof(written) - 1)
		written[written_len++] = (char)ch;
	written[written_len] = 0;
}

void console_write_adds_returns(struct ktest *t)
{
	struct uart_port port = {};
	written_len = 0;
	uart_console_write(&port, "a\nb\n", 4, record_char);
	KT_EXPECT_STREQ(t, written, "a\r\nb\r\n");
	// The count bounds the text, not its terminator.
	written_len = 0;
	uart_console_write(&port, "ab\ncd", 3, record_char);
	KT_EXPECT_STREQ(t, written, "ab\r\n");
}

void parse_options_keeps_absent_fields(struct ktest *t)
{
	struct {
		const char *text;
		int baud, parity, bits, flow;
	} cases[] = {
		{"9600", 9600, '?', 99, '?'},
		{"115200n8r", 115200, 'n', 8, 'r'},
		{"38400E7", 38400, 'E', 7, '?'},
		{"n8", 0, 'n', 8, '?'},
		{"", 0, '?', 99, '?'},
	};
	for (const auto &c : cases) {
		int baud = -1, parity = '?', bits = 99, flow = '?';
		uart_parse_options(c.text, &baud, &parity, &bits, &flow);
		if (baud != c.baud || parity != c.parity || bits != c.bits || flow != c.flow)
			ktest_fail(t, __FILE__, __LINE__, "\"%s\": %d %c %d %c", c.text, baud, parity, bits,
			           flow);
	}
}

void parse_earlycon_access_methods(struct ktest *t)
{
	struct {
		const char *text;
		int result;
		unsigned char kind;
		u64 address;
		const char *options;  // null: none
	} cases[] = {
		{"mmio,0x9000000", 0, UART_IO_MEM, 0x9000000, nullptr},
		{"mmio16,0x1000,115200", 0, UART_IO_MEM16, 0x1000, "115200"},
		{"mmio32,0x9000000,115200n8", 0, UART_IO_MEM32, 0x9000000, "115200n8"},
		{"mmio32be,4096", 0, UART_IO_MEM32BE, 4096, nullptr},
		{"mmio32native,0x10,9600", 0, UART_IO_MEM32, 0x10, "9600"},
		{"io,0x3f8", 0, UART_IO_PORT, 0x3f8, nullptr},
		{"0x9000000,9600", 0, UART_IO_MEM, 0x9000000, "9600"},
		{"9000000", -EINVAL, 0, 0, nullptr},
		{"mmio8,0x1000", -EINVAL, 0, 0, nullptr},
		{"mmio,zz", -EINVAL, 0, 0, nullptr},
		{"io,", -EINVAL, 0, 0, nullptr},
	};
	for (const auto &c : cases) {
		unsigned char kind = 0xff;
		resource_size_t address = 0;
		const char *options = "unset";
		int err = uart_parse_earlycon(c.text, &kind, &address, &options);
		if (err != c.result) {
			ktest_fail(t, __FILE__, __LINE__, "\"%s\": %d", c.text, err);
			continue;
		}
		if (err)
			continue;
		bool same_options = c.options ? options && !strcmp(options, c.options) : !options;
		if (kind != c.kind || address != c.address || !same_options)
			ktest_fail(t, __FILE__, __LINE__, "\"%s\": kind %u address %llx options %s", c.text,
			           kind, address, options ? options : "(none)");
	}
}

struct ktermios last_termios;
struct ktermios *last_old;
int termios_calls;

void record_termios(struct uart_port *, struct ktermios *termios, struct ktermios *old)
{
	last_termios = *termios;
	last_old = old;
	termios_calls++;
}

const struct uart_ops recording_ops = {.set_termios = record_termios};

void set_options_builds_termios(struct ktest *t)
{
	constexpr u32 kSpeedBits = CBAUD | CIBAUD;
	struct {
		int parity, bits, flow;
		u32 cflag;  // without the speed bits
	} cases[] = {
		{'n', 8, 'n', CREAD | HUPCL | CLOCAL | CS8},
		{'o', 7, 'n', CREAD | HUPCL | CLOCAL | CS7 | PARENB | PARODD},
		{'E', 8, 'r', CREAD | HUPCL | CLOCAL | CS8 | PARENB | CRTSCTS},
		{'O', 5, 'n', CREAD | HUPCL | CLOCAL | CS8 | PARENB | PARODD},
	};
	for (const auto &c : cases) {
		struct uart_port port = {};
		struct console con = {};
		port.ops = &recording_ops;
		termios_calls = 0;
		KT_EXPECT_EQ(t, uart_set_options(&port, &con, 115200, c.parity, c.bits, c.flow), 0);
		KT_EXPECT_EQ(t, termios_calls, 1);
		KT_EXPECT(t, last_old != nullptr);
		if ((last_termios.c_cflag & ~kSpeedBits) != c.cflag)
			ktest_fail(t, __FILE__, __LINE__, "%c%d%c: cflag %x", c.parity, c.bits, c.flow,
			           last_termios.c_cflag);
		KT_EXPECT_EQ(t, (u32)con.cflag, last_termios.c_cflag);
		KT_EXPECT(t, port.modem_ctrl & TIOCM_DTR);
	}
	struct uart_port port = {};
	port.ops = &recording_ops;
	KT_EXPECT_EQ(t, uart_set_options(&port, nullptr, 9600, 'n', 8, 'n'), 0);
}

// The lock of a port whose console is enabled is live and left alone; any
// other port's lock is initialised.
void set_options_spares_live_console_lock(struct ktest *t)
{
	for (int enabled = 0; enabled < 2; enabled++) {
		struct uart_port port = {};
		struct console con = {};
		port.ops = &recording_ops;
		port.line = 2;
		port.console_rec = &con;
		con.index = 2;
		con.flags = enabled ? CONF_ENABLED : 0;
		memset(&port.lock, 0xa5, sizeof(port.lock));
		uart_set_options(&port, &con, 9600, 'n', 8, 'n');
		unsigned char pattern[sizeof(port.lock)];
		memset(pattern, 0xa5, sizeof(pattern));
		bool untouched = !memcmp(&port.lock, pattern, sizeof(pattern));
		if (untouched != enabled)
			ktest_fail(t, __FILE__, __LINE__, "enabled %d: lock untouched %d", enabled, untouched);
	}
}

void pick_console_port_with_address(struct ktest *t)
{
	struct uart_port ports[3] = {};
	ports[1].io_port = 0x3f8;
	ports[2].mapped_regs = ports;
	struct {
		short index, picked;
	} cases[] = {{2, 2}, {5, 1}, {-1, 1}, {0, 1}};
	for (const auto &c : cases) {
		struct console con = {};
		con.index = c.index;
		struct uart_port *p = uart_pick_console_port(ports, 3, &con);
		if (p != &ports[c.picked] || con.index != c.picked)
			ktest_fail(t, __FILE__, __LINE__, "index %d: picked %d", c.index, con.index);
	}
	// Without any address the pick stays inside the table.
	struct uart_port bare[2] = {};
	struct console con = {};
	con.index = 1;
	KT_EXPECT(t, uart_pick_console_port(bare, 2, &con) == &bare[1]);
	con.index = 7;
	KT_EXPECT(t, uart_pick_console_port(bare, 2, &con) == &bare[0]);
	KT_EXPECT(t, uart_pick_console_port(bare, 0, &con) == nullptr);
}

KTEST_SUITE(earlycon_serial_core, "earlycon.serial_core",
	KTEST_CASE(console_write_adds_returns),
	KTEST_CASE(parse_options_keeps_absent_fields),
	KTEST_CASE(parse_earlycon_access_methods),
	KTEST_CASE(set_options_builds_termios),
	KTEST_CASE(set_options_spares_live_console_lock),
	KTEST_CASE(pick_console_port_with_address));

// ---- The early console device ----

// Takes the early console off the console list for a case and puts the boot's
// early console back afterwards. While the case runs, the console level is 0,
// so nothing is printed to a console the case registers (some name addresses
// where no device answers).
class EarlyconSandbox {
public:
	EarlyconSandbox()
	    : was_linked_(unlink()), requested_(earlycon_requested), loglevel_(console_loglevel)
	{
		memcpy(&saved_, &earlycon_dev, sizeof(saved_));
		console_loglevel = 0;
	}
	~EarlyconSandbox()
	{
		unlink();
		memcpy(&earlycon_dev, &saved_, sizeof(saved_));
		if (saved_.port.mapped_regs)
			arm64_fixmap_set_entry(FIX_EARLYCON_MEM_BASE, saved_.port.iomem_base, FIXMAP_PAGE_IO);
		if (was_linked_) {
			earlycon_dev.console_rec.next = console_drivers;
			console_drivers = &earlycon_dev.console_rec;
		}
		earlycon_requested = requested_;
		console_loglevel = loglevel_;
	}
	EarlyconSandbox(const EarlyconSandbox &) = delete;
	EarlyconSandbox &operator=(const EarlyconSandbox &) = delete;

	static bool unlink()
	{
		for (struct console **pp = &console_drivers; *pp; pp = &(*pp)->next) {
			if (*pp == &earlycon_dev.console_rec) {
				*pp = earlycon_dev.console_rec.next;
				return true;
			}
		}
		return false;
	}

private:
	struct earlycon_port saved_;
	bool was_linked_;
	bool requested_;
	int loglevel_;
};

u64 slot_address(phys_addr_t phys) { return fix_to_virt(FIX_EARLYCON_MEM_BASE) + (phys & ~PAGE_MASK); }

struct Expected {
	const char *name;
	short index;
	unsigned char io_type;
	u64 iomem_base;
	unsigned long io_port;
	unsigned char reg_shift;
	u32 baud;
	const char *options;
};

void expect_device(struct ktest *t, const char *what, const Expected &e)
{
	const struct earlycon_port &d = earlycon_dev;
	u64 mapped = e.iomem_base ? slot_address(e.iomem_base) : 0;
	if (strcmp(d.console_rec.name, e.name) || d.console_rec.index != e.index ||
	    d.port.io_type != e.io_type || d.port.iomem_base != e.iomem_base ||
	    d.port.io_port != e.io_port || d.port.iomem_reg_shift != e.reg_shift ||
	    d.baud != e.baud || strcmp(d.options, e.options) || (u64)d.port.mapped_regs != mapped ||
	    d.console_rec.data != &earlycon_dev || d.port.uartclk != 1843200)
		ktest_fail(t, __FILE__, __LINE__,
		           "%s: %s%d io %u base %llx port %lx shift %u baud %u options '%s' regs %p",
		           what, d.console_rec.name, d.console_rec.index, d.port.io_type,
		           d.port.iomem_base, d.port.io_port, d.port.iomem_reg_shift, d.baud, d.options,
		           d.port.mapped_regs);
}

void option_values_configure_the_device(struct ktest *t)
{
	struct {
		const char *text;
		int result;
		bool registered;
		Expected e;
	} cases[] = {
		{"pl011,0x9000000", 0, true, {"pl", 11, UART_IO_MEM, 0x9000000, 0, 0, 0, ""}},
		{"pl011,mmio32,0x9000000,115200n8", 0, true,
		 {"pl", 11, UART_IO_MEM32, 0x9000000, 0, 2, 115200, "115200n8"}},
		{"pl011,mmio16,0x9000000", 0, true, {"pl", 11, UART_IO_MEM16, 0x9000000, 0, 1, 0, ""}},
		{"pl011,mmio32be,0x9000000,0x2580", 0, true,
		 {"pl", 11, UART_IO_MEM32BE, 0x9000000, 0, 2, 9600, "0x2580"}},
		{"pl011,mmio32native,0x9000000", 0, true,
		 {"pl", 11, UART_IO_MEM32, 0x9000000, 0, 2, 0, ""}},
		// Options end at a blank and keep at most 15 characters.
		{"pl011,0x9000000,115200n8 quiet", 0, true,
		 {"pl", 11, UART_IO_MEM, 0x9000000, 0, 0, 115200, "115200n8"}},
		{"pl011,0x9000000,9600n8r-and-more-text", 0, true,
		 {"pl", 11, UART_IO_MEM, 0x9000000, 0, 0, 9600, "9600n8r-and-mor"}},
		{"qdf2400_e44,0x9000000", 0, true, {"qdf2400_e", 44, UART_IO_MEM, 0x9000000, 0, 0, 0, ""}},
		{"smh", 0, true, {"smh", 0, UART_IO_PORT, 0, 0, 0, 0, ""}},
		// A PL011 without registers, or with options that are no address, has
		// nothing to write to.
		{"pl011", -ENODEV, false, {"pl", 11, UART_IO_PORT, 0, 0, 0, 0, ""}},
		{"pl011,io,0x3f8,9600", -ENODEV, false, {"pl", 11, UART_IO_PORT, 0, 0x3f8, 0, 9600, "9600"}},
		{"pl011,fast", -ENODEV, false, {"pl", 11, UART_IO_PORT, 0, 0, 0, 0, ""}},
		{"smhx", -ENOENT, false, {"", 0, 0, 0, 0, 0, 0, ""}},
		{"pl011x,0x9000000", -ENOENT, false, {"", 0, 0, 0, 0, 0, 0, ""}},
		{"", -EINVAL, false, {"", 0, 0, 0, 0, 0, 0, ""}},
	};
	for (const auto &c : cases) {
		EarlyconSandbox sandbox;
		memset(&earlycon_dev, 0, sizeof(earlycon_dev));
		int err = earlycon_select(c.text);
		if (err != c.result)
			ktest_fail(t, __FILE__, __LINE__, "\"%s\": %d", c.text, err);
		if (earlycon_enabled() != c.registered)
			ktest_fail(t, __FILE__, __LINE__, "\"%s\": registered %d", c.text, !c.registered);
		if (c.result == -ENOENT || c.result == -EINVAL)
			KT_EXPECT_STREQ(t, earlycon_dev.console_rec.name, "");
		else
			expect_device(t, c.text, c.e);
		if (c.registered) {
			KT_EXPECT(t, earlycon_dev.console_rec.write != nullptr);
			KT_EXPECT_EQ(t, earlycon_dev.console_rec.flags & (CONF_BOOT | CONF_PRINT_BUFFER),
			             CONF_BOOT | CONF_PRINT_BUFFER);
		}
	}
}

// The 8250 entries: the framework sets the device up before the driver's
// set-up runs, whatever that set-up then does.
void uart8250_option_values(struct ktest *t)
{
	struct {
		const char *text;
		Expected e;
	} cases[] = {
		{"uart8250,mmio32,0x1c020000,115200n8",
		 {"uart", 8250, UART_IO_MEM32, 0x1c020000, 0, 2, 115200, "115200n8"}},
		{"uart,io,0x3f8", {"uart", 0, UART_IO_PORT, 0, 0x3f8, 0, 0, ""}},
		// Only trailing digits make the index.
		{"ns16550a,mmio,0x9000000", {"ns16550a", 0, UART_IO_MEM, 0x9000000, 0, 0, 0, ""}},
	};
	for (const auto &c : cases) {
		EarlyconSandbox sandbox;
		int err = earlycon_select(c.text);
		KT_EXPECT(t, err != -ENOENT && err != -EINVAL);
		expect_device(t, c.text, c.e);
	}
}

void second_early_console_is_refused(struct ktest *t)
{
	EarlyconSandbox sandbox;
	KT_EXPECT_EQ(t, earlycon_select("smh"), 0);
	KT_EXPECT_EQ(t, earlycon_select("pl011,0x9000000"), -EALREADY);
	KT_EXPECT_EQ(t, earlycon_setup((char *)"pl011,0x9000000"), 0);
	KT_EXPECT_STREQ(t, earlycon_dev.console_rec.name, "smh");
	KT_EXPECT(t, earlycon_enabled());
	// Nor may the device tree take the live console over.
	BootBlobSandbox blob(ktest_dtb_devices);
	KT_EXPECT_EQ(t, of_fdt_setup_earlycon(), 0);
	KT_EXPECT_STREQ(t, earlycon_dev.console_rec.name, "smh");
	KT_EXPECT_EQ(t, earlycon_dev.port.iomem_base, 0);
}

// A failed attempt leaves nothing behind for the next one.
void failed_attempt_leaves_no_state(struct ktest *t)
{
	EarlyconSandbox sandbox;
	KT_EXPECT_EQ(t, earlycon_select("pl011,io,0x3f8,9600"), -ENODEV);
	KT_EXPECT_EQ(t, earlycon_select("smh"), 0);
	expect_device(t, "smh after pl011", {"smh", 0, UART_IO_PORT, 0, 0, 0, 0, ""});
}

void option_handler_results(struct ktest *t)
{
	{
		EarlyconSandbox sandbox;
		earlycon_requested = false;
		KT_EXPECT_EQ(t, earlycon_setup(nullptr), 0);
		KT_EXPECT(t, earlycon_requested);
		KT_EXPECT(t, !earlycon_enabled());
	}
	{
		EarlyconSandbox sandbox;
		earlycon_requested = false;
		KT_EXPECT_EQ(t, earlycon_setup((char *)""), 0);
		KT_EXPECT(t, earlycon_requested);
	}
	{
		EarlyconSandbox sandbox;
		earlycon_requested = false;
		// "console=ttyAMA0" reaches this handler too: no such early console.
		KT_EXPECT_EQ(t, earlycon_setup((char *)"ttyAMA0"), 0);
		KT_EXPECT_EQ(t, earlycon_setup((char *)"smhx"), 0);
		KT_EXPECT(t, !earlycon_enabled() && !earlycon_requested);
		// A set-up error is the option's error.
		KT_EXPECT_EQ(t, earlycon_setup((char *)"pl011"), -ENODEV);
		KT_EXPECT_EQ(t, earlycon_setup((char *)"smh"), 0);
		KT_EXPECT(t, earlycon_enabled());
	}
}

KTEST_SUITE(earlycon_select, "earlycon.select",
	KTEST_CASE(option_values_configure_the_device),
	KTEST_CASE(uart8250_option_values),
	KTEST_CASE(second_early_console_is_refused),
	KTEST_CASE(failed_attempt_leaves_no_state),
	KTEST_CASE(option_handler_results));

// ---- Early consoles from the device tree ----

const struct earlycon_entry *entry_for(const char *compatible)
{
	for (size_t i = 0; i < early_console_table_size; i++)
		if (!strcmp(early_console_table[i].compatible, compatible))
			return &early_console_table[i];
	return nullptr;
}

void devicetree_node_properties(struct ktest *t)
{
	const void *b = ktest_dtb_devices;
	struct {
		const char *path;
		const char *compatible;
		const char *options;
		int result;
		Expected e;
	} cases[] = {
		// "reg-offset" moves the registers into the next 64 KiB page.
		{"/uart@8ff8000", "arm,pl011", nullptr, 0,
		 {"pl", 11, UART_IO_MEM32, 0x9000000, 0, 2, 38400, ""}},
		{"/uart@8ff8000", "arm,pl011", "9600n8", 0,
		 {"pl", 11, UART_IO_MEM32, 0x9000000, 0, 2, 9600, "9600n8"}},
		{"/uart-plain@9000000", "arm,pl011", nullptr, 0,
		 {"pl", 11, UART_IO_MEM, 0x9000000, 0, 0, 0, ""}},
		{"/uart-be@9000000", "arm,pl011", nullptr, 0,
		 {"pl", 11, UART_IO_MEM32BE, 0x9000000, 0, 0, 0, ""}},
		{"/uart-16@9000000", "arm,sbsa-uart", nullptr, 0,
		 {"pl", 11, UART_IO_MEM16, 0x9000000, 0, 0, 0, ""}},
	};
	for (const auto &c : cases) {
		EarlyconSandbox sandbox;
		BootBlobSandbox blob(b);
		int err = earlycon_from_devicetree(entry_for(c.compatible), blob_node(b, c.path), c.options);
		if (err != c.result)
			ktest_fail(t, __FILE__, __LINE__, "%s: %d", c.path, err);
		KT_EXPECT(t, earlycon_enabled());
		expect_device(t, c.path, c.e);
		// The mapped page is the PL011's: its peripheral and cell ids read back.
		if ((u64)earlycon_dev.port.mapped_regs == slot_address(0x9000000)) {
			volatile u32 *regs = (volatile u32 *)earlycon_dev.port.mapped_regs;
			KT_EXPECT_EQ(t, regs[0xfe0 / 4] & 0xff, 0x11);
			KT_EXPECT_EQ(t, regs[0xff0 / 4] & 0xff, 0x0d);
		}
	}
	struct {
		const char *path;
		int result;
	} errors[] = {{"/uart-odd@9000000", -EINVAL}, {"/uart-noreg", -ENXIO}};
	for (const auto &c : errors) {
		EarlyconSandbox sandbox;
		BootBlobSandbox blob(b);
		int err = earlycon_from_devicetree(entry_for("arm,pl011"), blob_node(b, c.path), nullptr);
		if (err != c.result)
			ktest_fail(t, __FILE__, __LINE__, "%s: %d", c.path, err);
		KT_EXPECT(t, !earlycon_enabled());
	}
}

enum class Chosen { as_built, missing_node, unknown_device, no_stdout_path, zorva_property,
	                chosen_at_0 };

bool edit_chosen(void *blob, Chosen edit)
{
	int chosen = blob_node(blob, "/chosen");
	switch (edit) {
	case Chosen::as_built:
		return true;
	case Chosen::missing_node:
		return !fdt_setprop_string(blob, chosen, "stdout-path", "/nowhere:9600");
	case Chosen::unknown_device:
		return !fdt_setprop_string(blob, chosen, "stdout-path", "/uart-acme@9000000");
	case Chosen::no_stdout_path:
		return !fdt_delprop(blob, chosen, "stdout-path");
	case Chosen::zorva_property:
		return !fdt_delprop(blob, chosen, "stdout-path") &&
		       !fdt_setprop_string(blob, chosen, "zorva,stdout-path", "/uart-plain@9000000");
	case Chosen::chosen_at_0:
		return !fdt_set_name(blob, chosen, "chosen@0");
	}
	return false;
}

void stdout_path_selects_the_console(struct ktest *t)
{
	const Expected aliased = {"pl", 11, UART_IO_MEM32, 0x9000000, 0, 2, 115200, "115200n8"};
	const Expected plain = {"pl", 11, UART_IO_MEM, 0x9000000, 0, 0, 0, ""};
	struct {
		Chosen edit;
		int result;
		const Expected *e;  // null: no console
	} cases[] = {
		// "serial0:115200n8": an alias, and options after the colon.
		{Chosen::as_built, 0, &aliased},
		{Chosen::missing_node, 0, nullptr},
		{Chosen::unknown_device, -ENODEV, nullptr},
		{Chosen::no_stdout_path, -ENOENT, nullptr},
		{Chosen::zorva_property, 0, &plain},
		{Chosen::chosen_at_0, 0, &aliased},
	};
	for (size_t i = 0; i < ARRAY_SIZE(cases); i++) {
		const auto &c = cases[i];
		void *blob = blob_edit_copy(ktest_dtb_devices);
		if (!blob || !edit_chosen(blob, c.edit)) {
			ktest_fail(t, __FILE__, __LINE__, "case %zu: cannot edit the blob", i);
			continue;
		}
		EarlyconSandbox sandbox;
		BootBlobSandbox boot(blob);
		int err = of_fdt_setup_earlycon();
		if (err != c.result)
			ktest_fail(t, __FILE__, __LINE__, "case %zu: %d", i, err);
		if (earlycon_enabled() != (c.e != nullptr))
			ktest_fail(t, __FILE__, __LINE__, "case %zu: registered %d", i, earlycon_enabled());
		if (c.e)
			expect_device(t, "stdout-path", *c.e);
	}
}

// How many records of the kernel log hold `needle`. (The sandboxed early
// console silences the consoles and a real console would keep it from
// registering, so the log itself is read.)
int log_records_with(const char *needle)
{
	struct kmsg_dumper reader = {};
	reader.active = true;
	kmsg_dump_rewind(&reader);
	static char line[1024];
	size_t len;
	int found = 0;
	while (kmsg_dump_get_line(&reader, false, line, sizeof(line) - 1, &len)) {
		line[len] = 0;
		if (strstr(line, needle))
			found++;
	}
	return found;
}

// Options of more than 63 characters after the colon are cut, and the boot
// log says so; the console still comes up with what was kept.
void stdout_path_long_options(struct ktest *t)
{
	static const struct {
		const char *path;
		bool reported;
	} cases[] = {
		{"serial0:38400n8,a-very-long-option-text-that-goes-on-well-past-sixty-three-characters", true},
		// 63 characters after the colon are kept whole, without a word.
		{"serial0:38400n8,a-very-long-option-text-that-goes-on-up-to-sixty-three!", false},
	};
	static const char kReport[] =
		"OF: fdt: earlycon: stdout-path options longer than 63 characters, cut to "
		"\"38400n8,a-very-long-option-text-that-goes-on-well-past-sixty-th\"";
	for (const auto &c : cases) {
		void *blob = blob_edit_copy(ktest_dtb_devices);
		int chosen = blob ? blob_node(blob, "/chosen") : -1;
		if (chosen < 0 || fdt_setprop_string(blob, chosen, "stdout-path", c.path)) {
			ktest_fail(t, __FILE__, __LINE__, "cannot edit the blob");
			continue;
		}
		int before = log_records_with("stdout-path options longer");
		int reports = log_records_with(kReport);
		EarlyconSandbox sandbox;
		BootBlobSandbox boot(blob);
		KT_EXPECT_EQ(t, of_fdt_setup_earlycon(), 0);
		KT_EXPECT(t, earlycon_enabled());
		expect_device(t, c.path, {"pl", 11, UART_IO_MEM32, 0x9000000, 0, 2, 38400, "38400n8,a-very-"});
		KT_EXPECT_EQ(t, log_records_with("stdout-path options longer") - before, c.reported ? 1 : 0);
		KT_EXPECT_EQ(t, log_records_with(kReport) - reports, c.reported ? 1 : 0);
	}
}

KTEST_SUITE(earlycon_devicetree, "earlycon.devicetree",
	KTEST_CASE(devicetree_node_properties),
	KTEST_CASE(stdout_path_selects_the_console),
	KTEST_CASE(stdout_path_long_options));

// ---- Boots with an early console (boot-console.sh) ----

// When the boot brought no early console up (its early option pass did not
// handle "earlycon"), does here what that pass and the architecture set-up
// do with the command line's "earlycon" words.
int earlycon_boot_pass(void)
{
	if (earlycon_enabled())
		return 0;
	static char value[128];
	for (const char *p = cmdline_raw; *p; p++) {
		if ((p != cmdline_raw && p[-1] != ' ') || strncmp(p, "earlycon", 8))
			continue;
		if (p[8] == '=') {
			size_t n = 0;
			for (p += 9; p[n] && p[n] != ' ' && n < sizeof(value) - 1; n++)
				value[n] = p[n];
			value[n] = 0;
			earlycon_setup(value);
		} else if (!p[8] || p[8] == ' ') {
			earlycon_setup(nullptr);
		}
	}
	if (earlycon_requested)
		of_fdt_setup_earlycon();
	return 0;
}

void console_from_option(struct ktest *t)
{
	KT_EXPECT(t, earlycon_enabled());
	KT_EXPECT(t, !earlycon_requested);
	expect_device(t, "earlycon=pl011,0x9000000", {"pl", 11, UART_IO_MEM, 0x9000000, 0, 0, 0, ""});
}

// QEMU's tree: stdout-path = "/pl011@9000000", no options.
void console_from_stdout_path(struct ktest *t)
{
	KT_EXPECT(t, earlycon_enabled());
	KT_EXPECT(t, earlycon_requested);
	expect_device(t, "earlycon", {"pl", 11, UART_IO_MEM, 0x9000000, 0, 0, 0, ""});
}

const struct ktest_case boot_option_cases[] = {KTEST_CASE(console_from_option)};
const struct ktest_case boot_dt_cases[] = {KTEST_CASE(console_from_stdout_path)};
const struct ktest_suite boot_option_suite __used __section(".ktest.suites") __aligned(8) = {
	"earlycon_boot_option", boot_option_cases, ARRAY_SIZE(boot_option_cases), earlycon_boot_pass};
const struct ktest_suite boot_dt_suite __used __section(".ktest.suites") __aligned(8) = {
	"earlycon_boot_dt", boot_dt_cases, ARRAY_SIZE(boot_dt_cases), earlycon_boot_pass};

} // namespace
