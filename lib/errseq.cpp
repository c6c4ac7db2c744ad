// Error sequences: lock-free compare-and-swap updates of one word holding
// the last error, a seen flag and a counter.
#include <zorva/errseq.h>
#include <zorva/bug.h>
#include <zorva/err.h>

namespace {

constexpr errseq_t errseq_shift = 12;
constexpr errseq_t errseq_errno_mask = (1U << errseq_shift) - 1;
// Some reader has sampled the current error.
constexpr errseq_t errseq_seen = 1U << errseq_shift;
// The counter's unit.
constexpr errseq_t errseq_ctr_inc = 1U << (errseq_shift + 1);

static_assert(errseq_errno_mask == MAX_ERRNO, "the error field holds every errno");

// Full-ordered compare-and-swap; the value found.
errseq_t cmpxchg(errseq_t *p, errseq_t old, errseq_t new_val)
{
	__atomic_compare_exchange_n(p, &old, new_val, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
	return old;
}

} // namespace

extern "C" errseq_t errseq_set(errseq_t *eseq, int err)
{
	errseq_t cur, old = READ_ONCE(*eseq);

	if (WARN(unlikely(err == 0 || 0U - (unsigned int)err > MAX_ERRNO), "err = %d\n", err))
		return old;

	for (;;) {
		errseq_t new_val = (old & ~(errseq_errno_mask | errseq_seen)) | (errseq_t)-err;

		// A new error after the last one was seen: count it, so that
		// readers who sampled before notice.
		if (old & errseq_seen)
			new_val += errseq_ctr_inc;

		if (new_val == old) {
			cur = new_val;
			break;
		}
		cur = cmpxchg(eseq, old, new_val);
		// Done if we stored it, or a racing writer stored the same.
		if (likely(cur == old || cur == new_val))
			break;
		old = cur;
	}
	return cur;
}

extern "C" errseq_t errseq_sample(errseq_t *eseq)
{
	errseq_t old = READ_ONCE(*eseq);
	errseq_t new_val = old;

	if (old != 0) {
		new_val |= errseq_seen;
		// One try; a racing update leaves the word to its writer.
		if (old != new_val)
			cmpxchg(eseq, old, new_val);
	}
	return new_val;
}

extern "C" int errseq_check(errseq_t *eseq, errseq_t since)
{
	errseq_t cur = READ_ONCE(*eseq);

	if (likely(cur == since))
		return 0;
	return -(int)(cur & errseq_errno_mask);
}

extern "C" int errseq_check_and_advance(errseq_t *eseq, errseq_t *since)
{
	int err = 0;
	errseq_t old = READ_ONCE(*eseq);

	if (old != *since) {
		errseq_t new_val = old | errseq_seen;
		if (new_val != old)
			cmpxchg(eseq, old, new_val);
		*since = new_val;
		err = -(int)(new_val & errseq_errno_mask);
	}
	return err;
}
