// The system-sleep lock; the sleep transitions and the memory allocator's
// storage switch check that it is held.
#include <zorva/suspend.h>

extern "C" {
DEFINE_MUTEX(pm_mutex);
}
