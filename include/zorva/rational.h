// Best rational approximation with bounded terms.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// The closest convergent of given_numerator / given_denominator whose
// numerator and denominator stay within the maxima.
void rational_best_approximation(unsigned long given_numerator, unsigned long given_denominator,
                                 unsigned long max_numerator, unsigned long max_denominator,
                                 unsigned long *best_numerator, unsigned long *best_denominator);
__END_C
