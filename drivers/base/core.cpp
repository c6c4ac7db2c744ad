// The driver core.
#include <zorva/init.h>

// Set by the boot option "reset_devices": drivers reset their devices fully
// at probe time (the previous kernel may have left them running).
int reset_devices;
