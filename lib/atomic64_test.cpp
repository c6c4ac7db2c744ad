// The boot self-test of the atomic operations: every 32-bit and 64-bit
// operation, in every ordering variant, is run on one variable from a fixed
// start value and compared with the same arithmetic done plainly. A wrong
// plain operation is reported with a warning and the test goes on; a
// wrong value-returning one stops the kernel, since nothing that depends
// on it can be trusted.
#include <zorva/atomic.h>
#include <zorva/bug.h>
#include <zorva/init.h>
#include <zorva/printk.h>

namespace {

// The plain operations: only the resulting value is checked.
#define TEST_PLAIN(bit, op, c_op, val)                                                 \
	do {                                                                               \
		atomic##bit##_set(&v, v0);                                                     \
		r = v0;                                                                        \
		atomic##bit##_##op(val, &v);                                                   \
		r c_op val;                                                                    \
		WARN(atomic##bit##_read(&v) != r, "%Lx != %Lx\n", (unsigned long long)atomic##bit##_read(&v), \
		     (unsigned long long)r);                                                   \
	} while (0)

// The value-returning families, each in its four orderings.
#define FOR_ORDERS(M, ...) M(__VA_ARGS__, ) M(__VA_ARGS__, _acquire) M(__VA_ARGS__, _release) M(__VA_ARGS__, _relaxed)

#define RETURN_CHECK(bit, op, c_op, val, sfx)                                          \
	atomic##bit##_set(&v, v0);                                                         \
	r = v0;                                                                            \
	r c_op val;                                                                        \
	BUG_ON(atomic##bit##_##op##_return##sfx(val, &v) != r);                            \
	BUG_ON(atomic##bit##_read(&v) != r);

#define FETCH_CHECK(bit, op, c_op, val, sfx)                                           \
	atomic##bit##_set(&v, v0);                                                         \
	r = v0;                                                                            \
	r c_op val;                                                                        \
	BUG_ON(atomic##bit##_fetch_##op##sfx(val, &v) != v0);                              \
	BUG_ON(atomic##bit##_read(&v) != r);

#define INC_DEC_CHECK(bit, op, c_op, sfx)                                              \
	atomic##bit##_set(&v, v0);                                                         \
	r = v0;                                                                            \
	r c_op 1;                                                                          \
	BUG_ON(atomic##bit##_##op##_return##sfx(&v) != r);                                 \
	BUG_ON(atomic##bit##_read(&v) != r);

#define XCHG_CHECK(bit, sfx)                                                           \
	atomic##bit##_set(&v, v0);                                                         \
	BUG_ON(atomic##bit##_xchg##sfx(&v, v1) != v0);                                     \
	BUG_ON(atomic##bit##_read(&v) != v1);

#define CMPXCHG_CHECK(bit, sfx)                                                        \
	atomic##bit##_set(&v, v0);                                                         \
	BUG_ON(atomic##bit##_cmpxchg##sfx(&v, v0, v1) != v0);                              \
	BUG_ON(atomic##bit##_read(&v) != v1);                                              \
	atomic##bit##_set(&v, v0);                                                         \
	BUG_ON(atomic##bit##_cmpxchg##sfx(&v, v2, v1) != v0);                              \
	BUG_ON(atomic##bit##_read(&v) != v0);

#define TEST_WIDTH(bit)                                                                \
	do {                                                                               \
		TEST_PLAIN(bit, add, +=, onestwos);                                            \
		TEST_PLAIN(bit, add, +=, -one);                                                \
		TEST_PLAIN(bit, sub, -=, onestwos);                                            \
		TEST_PLAIN(bit, sub, -=, -one);                                                \
		TEST_PLAIN(bit, or, |=, v1);                                                   \
		TEST_PLAIN(bit, and, &=, v1);                                                  \
		TEST_PLAIN(bit, xor, ^=, v1);                                                  \
		TEST_PLAIN(bit, andnot, &= ~, v1);                                             \
		FOR_ORDERS(RETURN_CHECK, bit, add, +=, onestwos)                               \
		FOR_ORDERS(RETURN_CHECK, bit, add, +=, -one)                                   \
		FOR_ORDERS(RETURN_CHECK, bit, sub, -=, onestwos)                               \
		FOR_ORDERS(RETURN_CHECK, bit, sub, -=, -one)                                   \
		FOR_ORDERS(FETCH_CHECK, bit, add, +=, onestwos)                                \
		FOR_ORDERS(FETCH_CHECK, bit, add, +=, -one)                                    \
		FOR_ORDERS(FETCH_CHECK, bit, sub, -=, onestwos)                                \
		FOR_ORDERS(FETCH_CHECK, bit, sub, -=, -one)                                    \
		FOR_ORDERS(FETCH_CHECK, bit, or, |=, v1)                                       \
		FOR_ORDERS(FETCH_CHECK, bit, and, &=, v1)                                      \
		FOR_ORDERS(FETCH_CHECK, bit, andnot, &= ~, v1)                                 \
		FOR_ORDERS(FETCH_CHECK, bit, xor, ^=, v1)                                      \
		FOR_ORDERS(INC_DEC_CHECK, bit, inc, +=)                                        \
		FOR_ORDERS(INC_DEC_CHECK, bit, dec, -=)                                        \
		XCHG_CHECK(bit, ) XCHG_CHECK(bit, _acquire) XCHG_CHECK(bit, _release) XCHG_CHECK(bit, _relaxed) \
		CMPXCHG_CHECK(bit, ) CMPXCHG_CHECK(bit, _acquire) CMPXCHG_CHECK(bit, _release)           \
		CMPXCHG_CHECK(bit, _relaxed)                                                   \
	} while (0)

void test_atomic32(void)
{
	const int v0 = (int)0xaaa31337, v1 = (int)0xdeadbeef, onestwos = 0x11112222, one = 1;
	const int v2 = onestwos;
	atomic_t v;
	int r;
	TEST_WIDTH();
}

void test_atomic64(void)
{
	const s64 v0 = (s64)0xaaa31337c001d00dULL, v1 = (s64)0xdeadbeefdeafcafeULL;
	const s64 v2 = (s64)0xfaceabadf00df001ULL, onestwos = 0x1111111122222222LL, one = 1;
	atomic64_t v;
	s64 r;

	atomic64_set(&v, v1);
	BUG_ON(atomic64_read(&v) != v1);
	TEST_WIDTH(64);

	atomic64_set(&v, v0);
	atomic64_inc(&v);
	BUG_ON(atomic64_read(&v) != v0 + 1);
	atomic64_set(&v, v0);
	atomic64_dec(&v);
	BUG_ON(atomic64_read(&v) != v0 - 1);

	atomic64_set(&v, v0);
	BUG_ON(atomic64_add_unless(&v, one, v0));
	BUG_ON(atomic64_read(&v) != v0);
	BUG_ON(!atomic64_add_unless(&v, one, v1));
	BUG_ON(atomic64_read(&v) != v0 + one);

	atomic64_set(&v, onestwos);
	BUG_ON(atomic64_dec_if_positive(&v) != onestwos - 1);
	BUG_ON(atomic64_read(&v) != onestwos - 1);
	atomic64_set(&v, 0);
	BUG_ON(atomic64_dec_if_positive(&v) != -one);
	BUG_ON(atomic64_read(&v) != 0);
	atomic64_set(&v, -one);
	BUG_ON(atomic64_dec_if_positive(&v) != -2);
	BUG_ON(atomic64_read(&v) != -one);

	atomic64_set(&v, onestwos);
	BUG_ON(!atomic64_inc_not_zero(&v));
	BUG_ON(atomic64_read(&v) != onestwos + 1);
	atomic64_set(&v, 0);
	BUG_ON(atomic64_inc_not_zero(&v));
	BUG_ON(atomic64_read(&v) != 0);
	atomic64_set(&v, -one);
	BUG_ON(!atomic64_inc_not_zero(&v));
	BUG_ON(atomic64_read(&v) != 0);
	// Its low 32 bits are zero: the truth value must come from all 64.
	atomic64_set(&v, (s64)0x8000000000000000ULL);
	BUG_ON(!atomic64_inc_not_zero(&v));
}

} // namespace

extern "C" int __init atomic64_self_test(void)
{
	test_atomic32();
	test_atomic64();
	printk(KERN_INFO "atomic64_test: passed\n");
	return 0;
}

device_initcall(atomic64_self_test);
