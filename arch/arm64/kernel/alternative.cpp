// Alternative instruction patching.
#include <zorva/types.h>
#include <asm/alternative.h>

extern "C" {

// TALVEK_PENDING: set to 1 once the kernel image has been patched; stays 0
// until the patcher is built.
int arm64_alternatives_done;

}
