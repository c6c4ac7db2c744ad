// Marks a call into a service whose owner is not built yet. The placeholder
// lives under the owner's name, in the owner's directory, and does nothing but
// say once, at debug level, that it was reached. `grep -rn TALVEK_PENDING`
// lists everything that is still to be built.
#pragma once

#include <zorva/printk.h>

#define TALVEK_PENDING()                                             \
	do {                                                             \
		static bool __pending_said;                                  \
		if (!__pending_said) {                                       \
			__pending_said = true;                                   \
			printk(KERN_DEBUG "pending: %s\n", __func__);            \
		}                                                            \
	} while (0)

// The same mark for placeholders that the kernel log itself reaches while it
// holds its own locks (the lock validator's hooks): reporting from there
// would take those locks again, so these stay silent.
#define TALVEK_PENDING_QUIET() do { } while (0)
