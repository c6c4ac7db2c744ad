// Static keys.
#include <zorva/start.h>

// Set by the start function once static keys may be switched.
extern "C" bool static_key_initialized;
bool static_key_initialized;
