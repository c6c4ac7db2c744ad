// The memory-initialisation debug level ("mminit_loglevel="), for tests that
// do not build the memory set-up itself.
#include "../../../mm/internal.h"

extern "C" {
int mminit_loglevel;
}
