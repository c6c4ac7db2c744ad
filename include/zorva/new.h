// Placement new for constructing records in memory the caller owns.
#pragma once
#include <stddef.h>
void *operator new(size_t, void *p) noexcept;
