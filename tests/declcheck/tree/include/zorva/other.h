// Fixture: a second shared header that declares num_twice again.
#pragma once
extern "C" int num_twice(void);
// A constant that belongs to num.h.
#define NUM_MAX 16
