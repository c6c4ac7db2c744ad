// Console drivers registered with the kernel log, and the console lock.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

struct tty_driver;

// A console: a driver that prints kernel messages. Owned by its driver
// (usually static); the log links it into `console_drivers`.
struct console {
	char name[16];
	// Prints bytes; called with interrupts off.
	void (*write)(struct console *, const char *, unsigned);
	int (*read)(struct console *, char *, unsigned);
	// The tty driver behind the console and its line (for /dev/console).
	struct tty_driver *(*device)(struct console *, int *);
	void (*unblank)(void);
	// Prepares the hardware with the options of a preferred-console entry
	// (none when registered without one); 0 = success.
	int (*setup)(struct console *, char *);
	// Optional match against a preferred-console entry; 0 = match.
	int (*match)(struct console *, char *name, int idx, char *options);
	short flags;
	// -1 = any; fixed at registration.
	short index;
	int cflag;
	void *data;
	struct console *next;
};

// Console flags.
#define CONF_PRINT_BUFFER 1 // replay the log when registered
#define CONF_DEVICE 2       // the console device behind /dev/console
#define CONF_ENABLED 4
#define CONF_BOOT 8         // early boot console, replaced by the first real one
#define CONF_ANYTIME 16     // may be called on a CPU that is not online
#define CONF_EXTENDED 64    // takes records in the extended (escaped) form

__BEGIN_C
// Registered consoles; the console device first. Changed only under the
// console lock.
extern struct console *console_drivers;
// 1 once a "console=" option was seen.
extern int console_set_on_cmdline;

void register_console(struct console *con);
int unregister_console(struct console *con);

void console_lock(void);
int console_trylock(void);
void console_unlock(void);
void console_conditional_schedule(void);
int console_is_locked(void);
void console_stop(struct console *con);
void console_start(struct console *con);

int console_add_preferred(const char *name, int idx, char *options);
struct tty_driver *console_tty_lookup(int *index);
void console_unblank_all(void);
void console_panic_flush(void);
void consoles_suspend(void);
void consoles_resume(void);
__END_C

#define for_each_console(con) for (con = console_drivers; con != nullptr; con = con->next)

__BEGIN_C
void console_boot_setup(void);
__END_C
