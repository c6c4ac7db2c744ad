// Console drivers registered with the kernel log.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

struct tty_driver;

// Console flags.
#define CONF_PRINT_BUFFER 1	// replay the log on registration
#define CONF_DEVICE 2		// the console device (/dev/console)
#define CONF_ENABLED 4
#define CONF_BOOT 8		// an early boot console, replaced by the first real one
#define CONF_ANYTIME 16		// may be called on a CPU that is not online
#define CONF_EXTENDED 64	// takes records in the extended format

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
