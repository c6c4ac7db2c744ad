// The leak detector's annotations on the host: nothing is tracked.
#include <zorva/kmemleak.h>

extern "C" void kmemleak_alloc(const void *, size_t, int, gfp_t) {}
extern "C" void kmemleak_free(const void *) {}
extern "C" void kmemleak_update_trace(const void *) {}
extern "C" void kmemleak_ignore(const void *) {}
