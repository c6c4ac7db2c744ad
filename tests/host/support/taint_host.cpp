// Taint flags on the host: reports that taint the kernel (a bad page) do so
// without effect.
#include <zorva/taint.h>

extern "C" void add_taint(unsigned flag, int lockdep_ok) {}
