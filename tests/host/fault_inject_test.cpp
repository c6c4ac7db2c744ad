// The fault-injection decision: boot-option values, interval, times, the
// size allowance, the task's own countdown and the task filter.
#include <string>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/fault-inject.h>
#include <zorva/sched.h>

namespace {

// Which of `calls` calls of `size` fail, as a string of '.' and 'F'.
std::string pattern(struct fault_attr *attr, int calls, long size = 1)
{
	std::string s;
	for (int i = 0; i < calls; i++)
		s += should_fail(attr, size) ? 'F' : '.';
	return s;
}

} // namespace

TEST(FaultInject, BootOptionValues)
{
	DECLARE_FAULT_ATTR(attr);
	attr.verbose = 0;
	char every_tenth[] = "10,100,0,-1";
	EXPECT_EQ(setup_fault_attr(&attr, every_tenth), 1);
	EXPECT_EQ(pattern(&attr, 30), ".........F.........F.........F");
	EXPECT_EQ(atomic_read(&attr.times), -1);

	host_log().clear();
	char short_value[] = "1,2,3";
	EXPECT_EQ(setup_fault_attr(&attr, short_value), 0);
	EXPECT_NE(host_log().find("FAULT_INJECTION: failed to parse arguments"), std::string::npos);
	EXPECT_EQ(attr.interval, 10u);
}

TEST(FaultInject, TimesSpaceAndProbability)
{
	DECLARE_FAULT_ATTR(attr);
	attr.verbose = 0;
	EXPECT_EQ(pattern(&attr, 5), "....."); // probability 0: never
	attr.probability = 100;
	EXPECT_EQ(pattern(&attr, 3), "F.."); // times 1: once
	EXPECT_EQ(atomic_read(&attr.times), 0);

	atomic_set(&attr.times, -1);
	atomic_set(&attr.space, 4096);
	EXPECT_EQ(pattern(&attr, 6, 1000), "....FF");
	EXPECT_EQ(atomic_read(&attr.space), 96);
}

TEST(FaultInject, TaskCountdownAndFilter)
{
	DECLARE_FAULT_ATTR(attr);
	attr.verbose = 1;
	current->fail_nth = 3;
	host_log().clear();
	EXPECT_EQ(pattern(&attr, 4), "..F.");
	EXPECT_EQ(current->fail_nth, 0u);
	EXPECT_NE(host_log().find("FAULT_INJECTION: forcing a failure.\n"), std::string::npos);

	attr.verbose = 0;
	attr.probability = 100;
	atomic_set(&attr.times, -1);
	attr.task_filter = true;
	current->make_it_fail = 0;
	EXPECT_EQ(pattern(&attr, 2), "..");
	current->make_it_fail = 1;
	EXPECT_EQ(pattern(&attr, 2), "FF");
	current->make_it_fail = 0;
}
