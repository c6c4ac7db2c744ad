// The kernel log (minimal: formats and hands each line to the boot console;
// the log buffer replaces it).
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/console.h>

extern "C" {
int console_printk[4] = {CONSOLE_LOGLEVEL_DEFAULT, MESSAGE_LOGLEVEL_DEFAULT, CONSOLE_LOGLEVEL_MIN,
                         CONSOLE_LOGLEVEL_DEFAULT};

struct console *console_drivers;

int vprintk_emit(int facility, int level, const char *dict, size_t dictlen, const char *fmt,
                 va_list args)
{
	(void)facility;
	(void)dict;
	(void)dictlen;
	static char textbuf[1024];
	int len = vsnprintf(textbuf, sizeof(textbuf), fmt, args);
	if (len >= (int)sizeof(textbuf))
		len = sizeof(textbuf) - 1;
	const char *text = textbuf;
	while (text[0] == KERN_SOH_ASCII && text[1]) {
		if (text[1] >= '0' && text[1] <= '7' && level < 0)
			level = text[1] - '0';
		text += 2;
		len -= 2;
	}
	if (level < 0)
		level = default_message_loglevel;
	if (level >= console_loglevel)
		return len;
	for (struct console *c = console_drivers; c; c = c->next)
		c->write(c, text, len);
	return len;
}

int vprintk(const char *fmt, va_list args) { return vprintk_emit(0, -1, nullptr, 0, fmt, args); }

int printk(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = vprintk(fmt, ap);
	va_end(ap);
	return n;
}
}

#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {
void printk_setup_log_buffer(void)
{
	TALVEK_PENDING();
}

void console_boot_setup(void)
{
	TALVEK_PENDING();
}

void register_console(struct console *con)
{
	con->next = console_drivers;
	console_drivers = con;
}
}
