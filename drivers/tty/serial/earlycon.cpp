// Early console (minimal: a PL011 at the address QEMU's virt machine uses;
// the early-console framework replaces it).
#include <zorva/console.h>
#include <zorva/pending.h>
#include <asm/fixmap.h>

namespace {
volatile u32 *uart_dr;

void pl011_boot_write(struct console *, const char *s, unsigned n)
{
	for (unsigned i = 0; i < n; i++) {
		if (s[i] == '\n')
			*uart_dr = '\r';
		*uart_dr = (unsigned char)s[i];
	}
}

struct console boot_console = {
	.name = "pl11",
	.write = pl011_boot_write,
	.flags = CONF_BOOT | CONF_PRINT_BUFFER,
};
} // namespace

extern "C" void earlycon_bootstrap(void)
{
	TALVEK_PENDING();
	uart_dr = (volatile u32 *)arm64_fixmap_set_offset(FIX_EARLYCON_MEM_BASE, 0x09000000, FIXMAP_PAGE_IO);
	register_console(&boot_console);
}
