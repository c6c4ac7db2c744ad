// Console drivers registered with the kernel log.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

struct tty_driver;

struct console {
	char name[16];
	void (*write)(struct console *, const char *, unsigned);
	int (*read)(struct console *, char *, unsigned);
	struct tty_driver *(*device)(struct console *, int *);
	void (*unblank)(void);
	int (*setup)(struct console *, char *);
	int (*match)(struct console *, char *name, int idx, char *options);
	short flags;
	short index;
	int cflag;
	void *data;
	struct console *next;
};

__BEGIN_C
extern struct console *console_drivers;
void register_console(struct console *con);
int unregister_console(struct console *con);
__END_C

__BEGIN_C
void console_panic_flush(void);
__END_C
