// Error sequences: recording, sampling, checking and advancing, in the
// sequences a writer and its readers go through.
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/errseq.h>
#include <zorva/errno.h>

TEST(Errseq, RejectsValuesThatAreNotErrors)
{
	for (int bad : {0, 5, -4096, -100000}) {
		errseq_t e = 0x2005;
		host_log().clear();
		EXPECT_EQ(errseq_set(&e, bad), 0x2005U) << bad;
		EXPECT_EQ(e, 0x2005U) << bad;
		EXPECT_NE(host_log().find("err = " + std::to_string(bad)), std::string::npos) << host_log();
	}
}

TEST(Errseq, ReadersLearnOfEachErrorOnce)
{
	errseq_t e = 0;

	// Nothing recorded yet.
	EXPECT_EQ(errseq_sample(&e), 0U);
	EXPECT_EQ(errseq_check(&e, 0), 0);

	// A first error: stored as is (no count, nobody had seen anything).
	EXPECT_EQ(errseq_set(&e, -EIO), 0U);
	EXPECT_EQ(e, (errseq_t)EIO);
	errseq_t since = 0;
	EXPECT_EQ(errseq_check(&e, since), -EIO);
	// The same error again, not yet seen: nothing changes.
	EXPECT_EQ(errseq_set(&e, -EIO), (errseq_t)EIO);
	EXPECT_EQ(e, (errseq_t)EIO);

	// A reader advances: it learns the error once and marks it seen.
	EXPECT_EQ(errseq_check_and_advance(&e, &since), -EIO);
	EXPECT_EQ(since, (errseq_t)EIO | 0x1000);
	EXPECT_EQ(e, since);
	EXPECT_EQ(errseq_check(&e, since), 0);
	EXPECT_EQ(errseq_check_and_advance(&e, &since), 0);

	// The next error after a seen one bumps the counter, so that the
	// reader notices even the same value.
	EXPECT_EQ(errseq_set(&e, -EIO), since);
	EXPECT_EQ(e, 0x2000U | EIO);
	EXPECT_EQ(errseq_check(&e, since), -EIO);

	// Sampling takes the current position and marks it seen.
	errseq_t s = errseq_sample(&e);
	EXPECT_EQ(s, 0x3000U | EIO);
	EXPECT_EQ(e, s);
	EXPECT_EQ(errseq_check(&e, s), 0);
	EXPECT_EQ(errseq_set(&e, -ENOSPC), s);
	EXPECT_EQ(e, 0x4000U | ENOSPC);
	EXPECT_EQ(errseq_check(&e, s), -ENOSPC);
	// Unseen, the next error only replaces the value.
	errseq_set(&e, -EIO);
	EXPECT_EQ(e, 0x4000U | EIO);
}

TEST(Errseq, CounterWrapsWithoutReturningToZero)
{
	errseq_t e = 0xffffe000U | 0x1000 | EIO; // top count, seen
	errseq_set(&e, -EIO);
	EXPECT_EQ(e, (errseq_t)EIO);
	EXPECT_NE(e, 0U);
}
