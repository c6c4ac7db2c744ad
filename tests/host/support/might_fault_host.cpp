// The might-fault debugging check has nothing to check on the host.
#include <zorva/uaccess.h>

extern "C" void __might_fault(const char *file, int line) {}
