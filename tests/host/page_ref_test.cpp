// The page reference-count operations and their trace hooks: nothing is
// emitted while an event is off; when it is on, each operation emits its
// event with the change and the result.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zorva/jump_label.h>
#include <zorva/trace_events.h>
#include <zorva/page_ref.h>

namespace {

struct event {
	std::string name;
	struct page *page;
	int v, ret;
};
std::vector<event> events;

} // namespace

extern "C" {
void trace_page_ref_set(struct page *p, int v) { events.push_back({"set", p, v, 0}); }
void trace_page_ref_mod(struct page *p, int v) { events.push_back({"mod", p, v, 0}); }
void trace_page_ref_mod_and_test(struct page *p, int v, int ret) { events.push_back({"mod_and_test", p, v, ret}); }
void trace_page_ref_mod_and_return(struct page *p, int v, int ret) { events.push_back({"mod_and_return", p, v, ret}); }
void trace_page_ref_mod_unless(struct page *p, int v, int u) { events.push_back({"mod_unless", p, v, u}); }
void trace_page_ref_freeze(struct page *p, int v, int ret) { events.push_back({"freeze", p, v, ret}); }
void trace_page_ref_unfreeze(struct page *p, int v) { events.push_back({"unfreeze", p, v, 0}); }
}

namespace {

struct static_key *const keys[] = {
	&__tracepoint_page_ref_set,         &__tracepoint_page_ref_mod,    &__tracepoint_page_ref_mod_and_test,
	&__tracepoint_page_ref_mod_and_return, &__tracepoint_page_ref_mod_unless,
	&__tracepoint_page_ref_freeze,      &__tracepoint_page_ref_unfreeze,
};

TEST(PageRef, OperationsCountAndEmitOnlyWhileTheirEventIsOn)
{
	struct page page = {};
	events.clear();
	set_page_count(&page, 2);
	page_ref_add(&page, 3);
	EXPECT_FALSE(page_ref_sub_and_test(&page, 4));
	EXPECT_EQ(page_ref_count(&page), 1);
	EXPECT_TRUE(events.empty());

	for (auto k : keys)
		static_key_slow_inc(k);
	EXPECT_TRUE(put_page_testzero(&page));  // the last reference
	EXPECT_FALSE(get_page_unless_zero(&page));  // a failed speculative reference
	page_ref_unfreeze(&page, 2);
	EXPECT_EQ(page_ref_inc_return(&page), 3);
	EXPECT_FALSE(page_ref_freeze(&page, 2));
	EXPECT_TRUE(page_ref_freeze(&page, 3));
	set_page_count(&page, 5);
	page_ref_dec(&page);
	for (auto k : keys)
		static_key_slow_dec(k);

	ASSERT_EQ(events.size(), 8u);
	auto expect = [&](size_t i, const char *name, int v, int ret) {
		EXPECT_EQ(events[i].name, name) << i;
		EXPECT_EQ(events[i].v, v) << i;
		EXPECT_EQ(events[i].ret, ret) << i;
		EXPECT_EQ(events[i].page, &page);
	};
	expect(0, "mod_and_test", -1, 1);
	expect(1, "mod_unless", 1, 0);
	expect(2, "unfreeze", 2, 0);
	expect(3, "mod_and_return", 1, 3);
	expect(4, "freeze", 2, 0);
	expect(5, "freeze", 3, 1);
	expect(6, "set", 5, 0);
	expect(7, "mod", -1, 0);
	EXPECT_EQ(page_ref_count(&page), 4);
}

} // namespace
