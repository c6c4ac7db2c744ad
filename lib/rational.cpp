// Best rational approximation: walk the continued-fraction expansion of the
// given fraction, keeping the last two convergents, until the next one would
// pass a bound or the expansion ends.
#include <zorva/rational.h>

extern "C" void rational_best_approximation(unsigned long given_numerator,
                                            unsigned long given_denominator,
                                            unsigned long max_numerator,
                                            unsigned long max_denominator,
                                            unsigned long *best_numerator,
                                            unsigned long *best_denominator)
{
	unsigned long n = given_numerator, d = given_denominator;
	// The previous convergent n0/d0 starts as 0/1, the current n1/d1 as 1/0.
	unsigned long n0 = 0, d0 = 1, n1 = 1, d1 = 0;

	for (;;) {
		if (n1 > max_numerator || d1 > max_denominator) {
			n1 = n0;
			d1 = d0;
			break;
		}
		if (d == 0)
			break;
		unsigned long t = d;
		unsigned long a = n / d;
		d = n % d;
		n = t;
		t = n0 + a * n1;
		n0 = n1;
		n1 = t;
		t = d0 + a * d1;
		d0 = d1;
		d1 = t;
	}
	*best_numerator = n1;
	*best_denominator = d1;
}
