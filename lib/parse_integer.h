// The digit parser shared by the strict and lenient conversions and by the
// scanner.
#pragma once

#include <zorva/types.h>

// Set in the count parse_digits returns when the value overflowed 64 bits.
#define PARSE_OVERFLOW (1U << 31)

// Detects the base when *base is 0 (a leading "0x" or "0X" followed by a hex
// digit: 16; another leading '0': 8; else 10) and skips the "0x" of base 16.
// Returns the first character after the prefix.
const char *radix_prefix_skip(const char *s, unsigned int *base);

// Reads the digits of `base` at `s` into *res and returns their count, with
// PARSE_OVERFLOW set when the value wrapped.
unsigned int parse_digits(const char *s, unsigned int base, u64 *res);

// One number (after base detection) and an optional '\n', nothing else.
int kstrtoull_core(const char *s, unsigned int base, u64 *res);
