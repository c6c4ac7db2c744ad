// C library view for the Debian libraries' headers (liblzma's lzma.h).
#pragma once
#include <stdint.h>
