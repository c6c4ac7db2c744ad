// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" void console_panic_flush(void)
{
	TALVEK_PENDING();
}

#include <zorva/console.h>
extern "C" int unregister_console(struct console *con)
{
	TALVEK_PENDING();
	struct console **p = &console_drivers;
	for (; *p; p = &(*p)->next)
		if (*p == con) {
			*p = con->next;
			return 0;
		}
	return 1;
}
