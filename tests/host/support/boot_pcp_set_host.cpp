// The shared boot per-CPU page set, for tests that do not build the per-CPU
// lists (mm/pcp_lists.cpp) but whose zones point at it.
#include "../../../mm/internal.h"

extern "C" {
struct zone_pcp_set boot_pcp_set;
}
