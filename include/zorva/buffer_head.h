// Buffer heads: block-device buffers of the page cache.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void buffer_head_setup(void);
__END_C
