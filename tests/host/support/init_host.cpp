// The start function's state on the host: the kernel is booting unless a
// test moves it on.
#include <zorva/start.h>

extern "C" {
u32 kernel_state = KERNEL_STATE_BOOTING;
}
