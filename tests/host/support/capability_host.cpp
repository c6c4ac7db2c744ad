// Capabilities on the host: every check passes unless a test says otherwise
// (host_capable_set).
#include "host_services.h"
#include <zorva/capability.h>

static bool g_capable = true;

void host_capable_set(bool capable) { g_capable = capable; }

extern "C" bool capable(int cap) { return g_capable; }
