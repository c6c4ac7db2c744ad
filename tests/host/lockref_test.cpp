// Lockrefs: each operation's effect on the count, the or-lock forms that hand
// the held lock to the caller, the dead mark and its lock check.
#include <gtest/gtest.h>
#include <zorva/lockref.h>

namespace {

struct LockrefTest : ::testing::Test {
	struct lockref ref;
	void SetUp() override
	{
		spin_lock_init(&ref.lock);
		ref.count = 1;
	}
};

TEST_F(LockrefTest, CountingForms)
{
	lockref_get(&ref);
	EXPECT_EQ(ref.count, 2);
	EXPECT_EQ(lockref_get_not_zero(&ref), 1);
	EXPECT_EQ(ref.count, 3);
	EXPECT_EQ(lockref_put_return(&ref), -1); // always the locked path
	EXPECT_EQ(ref.count, 3);

	ref.count = 0;
	EXPECT_EQ(lockref_get_not_zero(&ref), 0);
	EXPECT_EQ(ref.count, 0);
	EXPECT_FALSE(spin_is_locked(&ref.lock));
}

TEST_F(LockrefTest, OrLockFormsKeepTheLockWhenTheyCannotCount)
{
	EXPECT_EQ(lockref_get_or_lock(&ref), 1);
	EXPECT_EQ(ref.count, 2);
	EXPECT_FALSE(spin_is_locked(&ref.lock));
	EXPECT_EQ(lockref_put_or_lock(&ref), 1);
	EXPECT_EQ(ref.count, 1);
	EXPECT_FALSE(spin_is_locked(&ref.lock));

	// The last reference: unchanged, and the caller now holds the lock.
	EXPECT_EQ(lockref_put_or_lock(&ref), 0);
	EXPECT_EQ(ref.count, 1);
	EXPECT_TRUE(spin_is_locked(&ref.lock));
	spin_unlock(&ref.lock);

	ref.count = 0;
	EXPECT_EQ(lockref_get_or_lock(&ref), 0);
	EXPECT_EQ(ref.count, 0);
	EXPECT_TRUE(spin_is_locked(&ref.lock));
	spin_unlock(&ref.lock);
}

TEST_F(LockrefTest, DeadReferences)
{
	spin_lock(&ref.lock);
	lockref_mark_dead(&ref);
	spin_unlock(&ref.lock);
	EXPECT_EQ(ref.count, -128);
	EXPECT_TRUE(__lockref_is_dead(&ref));
	EXPECT_EQ(lockref_get_not_dead(&ref), 0);
	EXPECT_EQ(ref.count, -128);

	ref.count = 0; // zero is not dead
	EXPECT_EQ(lockref_get_not_dead(&ref), 1);
	EXPECT_EQ(ref.count, 1);

	EXPECT_DEATH(lockref_mark_dead(&ref), "BUG");
}

} // namespace
