// Greatest common divisor by the binary method: powers of two are shifted
// out with the trailing-zero count instead of being divided away.
#include <zorva/gcd.h>
#include <zorva/bitops.h>

extern "C" unsigned long gcd(unsigned long a, unsigned long b)
{
	// The common power of two is the lowest set bit of a | b.
	unsigned long r = a | b;

	if (!a || !b)
		return r;

	b >>= __ffs(b);
	if (b == 1)
		return r & -r;

	for (;;) {
		a >>= __ffs(a);
		if (a == 1)
			return r & -r;
		if (a == b)
			return a << __ffs(r);
		if (a < b) {
			unsigned long t = a;
			a = b;
			b = t;
		}
		a -= b;
	}
}
