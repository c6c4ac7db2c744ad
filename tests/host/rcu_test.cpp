// RCU's pure logic: the segmented callback list (segment moves, numbering,
// the hand-over paths, a randomised model), the sequence counters with
// their wrap-safe comparisons, and the shape of the combining tree.
#include <cstdint>
#include <random>
#include <set>
#include <vector>
#include <gtest/gtest.h>
#include <zorva/rcu_segcblist.h>
#include "../../kernel/rcu/rcu.h"

namespace {

struct Cb {
	struct rcu_head head;
	int id;
};

// The ids in list order, and where each segment ends (count of callbacks
// up to and including the segment).
struct Shape {
	std::vector<int> ids;
	int ends[RCU_CBLIST_NSEGS];
};

Shape shape(struct rcu_segcblist *l)
{
	Shape s{};
	int n = 0;
	struct rcu_head **slot = &l->head;
	for (int seg = 0; seg < RCU_CBLIST_NSEGS; seg++) {
		while (slot != l->tails[seg]) {
			EXPECT_NE(*slot, nullptr) << "segment " << seg << " ends past the list";
			if (!*slot)
				return s;
			s.ids.push_back(((Cb *)*slot)->id);
			slot = &(*slot)->next;
			n++;
		}
		s.ends[seg] = n;
	}
	EXPECT_EQ(*slot, nullptr) << "callbacks after the next segment";
	return s;
}

std::vector<int> chain_ids(const struct rcu_cb_chain *c)
{
	std::vector<int> ids;
	for (struct rcu_head *h = c->head; h; h = h->next)
		ids.push_back(((Cb *)h)->id);
	return ids;
}

class Segcblist : public ::testing::Test {
protected:
	void SetUp() override
	{
		rcu_segcblist_reset(&list);
		for (int i = 0; i < 16; i++)
			cbs[i].id = i;
	}
	void append(int id, bool lazy = false) { rcu_segcblist_append(&list, &cbs[id].head, lazy); }

	struct rcu_segcblist list;
	Cb cbs[16];
};

// The road of callbacks: numbered in two batches, promoted as their grace
// periods end, taken out for invocation.
TEST_F(Segcblist, NumberPromoteAndTakeDone)
{
	EXPECT_FALSE(rcu_segcblist_has_pending(&list));
	EXPECT_FALSE(rcu_segcblist_assign_gp(&list, 8)) << "nothing to number";
	append(0);
	append(1);
	append(2, true);
	EXPECT_EQ(rcu_segcblist_first_pending(&list), &cbs[0].head);
	EXPECT_TRUE(rcu_segcblist_assign_gp(&list, 8));
	append(3);
	append(4);
	EXPECT_TRUE(rcu_segcblist_assign_gp(&list, 12));
	append(5);
	Shape s = shape(&list);
	EXPECT_EQ(s.ids, (std::vector<int>{0, 1, 2, 3, 4, 5}));
	EXPECT_EQ(s.ends[RCU_DONE_TAIL], 0);
	EXPECT_EQ(s.ends[RCU_WAIT_TAIL], 3);
	EXPECT_EQ(s.ends[RCU_NEXT_READY_TAIL], 5);
	EXPECT_EQ(list.gp_seq[RCU_WAIT_TAIL], 8u);
	EXPECT_EQ(list.gp_seq[RCU_NEXT_READY_TAIL], 12u);
	EXPECT_EQ(rcu_segcblist_n_cbs(&list), 6);
	EXPECT_EQ(rcu_segcblist_n_lazy_cbs(&list), 1);
	EXPECT_TRUE(rcu_segcblist_later_gp_needed(&list, 8));
	EXPECT_FALSE(rcu_segcblist_later_gp_needed(&list, 12));

	rcu_segcblist_promote(&list, 7);
	EXPECT_FALSE(rcu_segcblist_has_done(&list)) << "grace period 8 has not ended";
	rcu_segcblist_promote(&list, 8);
	s = shape(&list);
	EXPECT_EQ(s.ends[RCU_DONE_TAIL], 3);
	EXPECT_EQ(s.ends[RCU_WAIT_TAIL], 5) << "the later batch moves down into wait";
	EXPECT_EQ(s.ends[RCU_NEXT_READY_TAIL], 5);
	EXPECT_EQ(list.gp_seq[RCU_WAIT_TAIL], 12u);

	struct rcu_cb_chain chain;
	rcu_cb_chain_init(&chain);
	rcu_segcblist_take_done(&list, &chain);
	EXPECT_EQ(chain_ids(&chain), (std::vector<int>{0, 1, 2}));
	EXPECT_EQ(chain.tail, &cbs[2].head.next);
	EXPECT_EQ(list.head, &cbs[3].head);
	EXPECT_EQ(list.tails[RCU_DONE_TAIL], &list.head);
	// The batch runs two callbacks, then gives the rest back to the front.
	EXPECT_EQ(rcu_cb_chain_pop(&chain), &cbs[0].head);
	EXPECT_EQ(rcu_cb_chain_pop(&chain), &cbs[1].head);
	EXPECT_EQ(chain.len, -2) << "the chain counts invocations down from 0";
	rcu_segcblist_put_done_back(&list, &chain);
	rcu_segcblist_put_counts(&list, &chain);
	s = shape(&list);
	EXPECT_EQ(s.ids, (std::vector<int>{2, 3, 4, 5}));
	EXPECT_EQ(s.ends[RCU_DONE_TAIL], 1);
	EXPECT_EQ(rcu_segcblist_n_cbs(&list), 4);
	EXPECT_EQ(chain.head, nullptr);
	EXPECT_EQ(chain.tail, &chain.head);

	// The last one popped from a chain leaves it empty and reusable.
	rcu_cb_chain_init(&chain);
	rcu_segcblist_take_done(&list, &chain);
	EXPECT_EQ(rcu_cb_chain_pop(&chain), &cbs[2].head);
	EXPECT_EQ(chain.tail, &chain.head);
	EXPECT_EQ(rcu_cb_chain_pop(&chain), nullptr);
}

// Numbering: callbacks waiting for a later grace period than needed get
// the earlier one; a batch already waiting for an earlier one keeps it.
TEST_F(Segcblist, AssignPullsLaterNumbersForward)
{
	append(0);
	ASSERT_TRUE(rcu_segcblist_assign_gp(&list, 8));
	append(1);
	ASSERT_TRUE(rcu_segcblist_assign_gp(&list, 16));
	append(2);
	EXPECT_TRUE(rcu_segcblist_assign_gp(&list, 12));
	Shape s = shape(&list);
	EXPECT_EQ(s.ends[RCU_WAIT_TAIL], 1);
	EXPECT_EQ(s.ends[RCU_NEXT_READY_TAIL], 3);
	EXPECT_EQ(list.gp_seq[RCU_WAIT_TAIL], 8u);
	EXPECT_EQ(list.gp_seq[RCU_NEXT_READY_TAIL], 12u);
	// With both segments waiting for earlier numbers, a new callback can
	// only join next_ready by taking its number... which is not earlier:
	// it stays unnumbered.
	append(3);
	EXPECT_FALSE(rcu_segcblist_assign_gp(&list, 20));
	EXPECT_EQ(shape(&list).ends[RCU_NEXT_READY_TAIL], 3);
}

// The barrier's entry joins the last segment that holds callbacks, so that
// it runs after all of them and waits for no later grace period.
TEST_F(Segcblist, AppendLastSegment)
{
	EXPECT_FALSE(rcu_segcblist_append_last_segment(&list, &cbs[9].head, false));
	EXPECT_EQ(rcu_segcblist_n_cbs(&list), 0);
	append(0);
	ASSERT_TRUE(rcu_segcblist_assign_gp(&list, 8));
	EXPECT_TRUE(rcu_segcblist_append_last_segment(&list, &cbs[9].head, false));
	Shape s = shape(&list);
	EXPECT_EQ(s.ids, (std::vector<int>{0, 9}));
	EXPECT_EQ(s.ends[RCU_WAIT_TAIL], 2) << "joins wait, not next";
	EXPECT_EQ(s.ends[RCU_NEXT_TAIL], 2);
	EXPECT_EQ(rcu_segcblist_n_cbs(&list), 2);

	// Only done callbacks: the entry joins done.
	rcu_segcblist_promote(&list, 8);
	EXPECT_TRUE(rcu_segcblist_append_last_segment(&list, &cbs[10].head, true));
	s = shape(&list);
	EXPECT_EQ(s.ids, (std::vector<int>{0, 9, 10}));
	EXPECT_EQ(s.ends[RCU_DONE_TAIL], 3);
	EXPECT_EQ(rcu_segcblist_n_lazy_cbs(&list), 1);
}

// A dead CPU's list moves to a living one: its done callbacks run first,
// its pending ones after the living CPU's newest; the source is reset.
TEST_F(Segcblist, SpliceKeepsOrderAroundTheDestination)
{
	struct rcu_segcblist dead;
	rcu_segcblist_reset(&dead);
	append(0);
	ASSERT_TRUE(rcu_segcblist_assign_gp(&list, 8));
	rcu_segcblist_promote(&list, 8);
	append(1);
	ASSERT_TRUE(rcu_segcblist_assign_gp(&list, 12));
	append(2);
	rcu_segcblist_append(&dead, &cbs[10].head, true);
	ASSERT_TRUE(rcu_segcblist_assign_gp(&dead, 8));
	rcu_segcblist_promote(&dead, 8);
	rcu_segcblist_append(&dead, &cbs[11].head, false);

	rcu_segcblist_splice(&list, &dead);
	Shape s = shape(&list);
	EXPECT_EQ(s.ids, (std::vector<int>{10, 0, 1, 2, 11}));
	EXPECT_EQ(s.ends[RCU_DONE_TAIL], 2);
	EXPECT_EQ(s.ends[RCU_WAIT_TAIL], 3);
	EXPECT_EQ(rcu_segcblist_n_cbs(&list), 5);
	EXPECT_EQ(rcu_segcblist_n_lazy_cbs(&list), 1);
	EXPECT_TRUE(rcu_segcblist_empty(&dead));
	EXPECT_EQ(rcu_segcblist_n_cbs(&dead), 0);
	EXPECT_TRUE(rcu_segcblist_is_enabled(&dead));

	// Taking everything pending and putting it back changes nothing.
	struct rcu_cb_chain pending;
	rcu_cb_chain_init(&pending);
	rcu_segcblist_take_pending(&list, &pending);
	EXPECT_EQ(chain_ids(&pending), (std::vector<int>{1, 2, 11}));
	EXPECT_EQ(shape(&list).ids, (std::vector<int>{10, 0}));
	EXPECT_FALSE(rcu_segcblist_has_pending(&list));
	rcu_segcblist_put_pending_back(&list, &pending);
	EXPECT_EQ(shape(&list).ids, (std::vector<int>{10, 0, 1, 2, 11}));
}

TEST_F(Segcblist, SwitchOffDisables)
{
	rcu_segcblist_switch_off(&list);
	EXPECT_FALSE(rcu_segcblist_is_enabled(&list));
	EXPECT_EQ(rcu_segcblist_first(&list), nullptr);
	EXPECT_FALSE(rcu_segcblist_has_done(&list));
	EXPECT_FALSE(rcu_segcblist_has_pending(&list));
	rcu_segcblist_reset(&list);
	EXPECT_TRUE(rcu_segcblist_is_enabled(&list));
}

// A model of the list over numbers that cross zero: callbacks are queued,
// numbered with "the next grace period or the one after", promoted as grace
// periods end, and invoked in batches. Every callback runs once, after the
// grace period it was numbered for, and callbacks run in queueing order.
TEST(SegcblistModel, RandomOperationsAcrossTheWrap)
{
	std::mt19937 rng(1234);
	struct rcu_segcblist list;
	rcu_segcblist_reset(&list);
	std::vector<Cb> cbs(4000);
	std::vector<u64> needed(cbs.size(), 0);
	std::vector<bool> numbered(cbs.size(), false);
	u64 done = (u64)-300; // numbers of ended grace periods
	int next_id = 0, next_run = 0;

	for (int step = 0; step < 20000 && next_run < (int)cbs.size(); step++) {
		int op = rng() % 4;
		if (op == 0 && next_id < (int)cbs.size()) {
			cbs[next_id].id = next_id;
			rcu_segcblist_append(&list, &cbs[next_id].head, false);
			next_id++;
		} else if (op == 1) {
			rcu_segcblist_assign_gp(&list, done + 1 + rng() % 2);
		} else if (op == 2) {
			done++;
			rcu_segcblist_promote(&list, done);
		} else {
			struct rcu_cb_chain chain;
			rcu_cb_chain_init(&chain);
			rcu_segcblist_take_done(&list, &chain);
			int limit = 1 + rng() % 5;
			for (int n = 0; n < limit; n++) {
				struct rcu_head *h = rcu_cb_chain_pop(&chain);
				if (!h)
					break;
				int id = ((Cb *)h)->id;
				ASSERT_EQ(id, next_run) << "callbacks run in queueing order";
				ASSERT_TRUE(numbered[id]) << "callback " << id << " ran without a grace period";
				ASSERT_FALSE(rcu_num_before(done, needed[id])) << "callback " << id << " ran early";
				next_run++;
			}
			rcu_segcblist_put_done_back(&list, &chain);
			rcu_segcblist_put_counts(&list, &chain);
		}
		Shape s = shape(&list);
		ASSERT_EQ(rcu_segcblist_n_cbs(&list), (s64)s.ids.size());
		// A callback's number never moves later once given; it is never
		// taken away; done holds only callbacks whose number ended.
		for (int i = 0; i < (int)s.ids.size(); i++) {
			int id = s.ids[i];
			if (i < s.ends[RCU_DONE_TAIL]) {
				ASSERT_TRUE(numbered[id]);
				ASSERT_FALSE(rcu_num_before(done, needed[id]));
			} else if (i < s.ends[RCU_NEXT_READY_TAIL]) {
				u64 n = list.gp_seq[i < s.ends[RCU_WAIT_TAIL] ? RCU_WAIT_TAIL : RCU_NEXT_READY_TAIL];
				ASSERT_FALSE(numbered[id] && rcu_num_after(n, needed[id])) << "callback " << id;
				needed[id] = n;
				numbered[id] = true;
			} else {
				ASSERT_FALSE(numbered[id]) << "callback " << id << " lost its number";
			}
		}
		// Numbered segments wait for numbers in increasing order.
		if (!rcu_segcblist_segempty(&list, RCU_WAIT_TAIL) &&
		    !rcu_segcblist_segempty(&list, RCU_NEXT_READY_TAIL))
			ASSERT_TRUE(rcu_num_before(list.gp_seq[RCU_WAIT_TAIL], list.gp_seq[RCU_NEXT_READY_TAIL]));
	}
	EXPECT_GT(next_run, 1000);
	EXPECT_TRUE(rcu_num_after(done, 0)) << "the numbers crossed zero";
}

// ---- Sequence counters ----

TEST(RcuSeq, StartEndSnapAndDone)
{
	u64 seq = 0;
	u64 s = rcu_seq_snap(&seq);
	EXPECT_EQ(s, 4u) << "one whole operation from idle";
	rcu_seq_start(&seq);
	EXPECT_EQ(rcu_seq_state(seq), 1u);
	EXPECT_EQ(rcu_seq_snap(&seq), 8u) << "the running one does not count";
	EXPECT_FALSE(rcu_seq_done(&seq, s));
	rcu_seq_end(&seq);
	EXPECT_EQ(seq, 4u);
	EXPECT_TRUE(rcu_seq_done(&seq, s));
	EXPECT_EQ(rcu_seq_ctr(seq), 1u);
	EXPECT_EQ(rcu_seq_index(seq), 1u);

	// SRCU's second state ends the same way.
	rcu_seq_start(&seq);
	rcu_seq_set_state(&seq, 2);
	EXPECT_EQ(seq, 6u);
	rcu_seq_end(&seq);
	EXPECT_EQ(seq, 8u);
	EXPECT_EQ(rcu_seq_index(16), 0u) << "four wait queues in turn";
}

TEST(RcuSeq, ComparisonsAcrossTheWrap)
{
	struct {
		u64 a, b;
		bool before;
	} cases[] = {
		{1, 2, true},
		{2, 1, false},
		{5, 5, false},
		{(u64)-300, 0, true},
		{(u64)-1, 1, true},
		{1, (u64)-1, false},
		{(u64)1 << 62, 0, false},
	};
	for (auto &c : cases) {
		EXPECT_EQ(rcu_num_before(c.a, c.b), c.before) << c.a << " vs " << c.b;
		EXPECT_EQ(rcu_num_after(c.b, c.a), c.before) << c.a << " vs " << c.b;
	}
	u64 seq = (u64)-4;
	u64 s = rcu_seq_snap(&seq);
	EXPECT_EQ(s, 0u);
	rcu_seq_start(&seq);
	rcu_seq_end(&seq);
	EXPECT_EQ(seq, 0u);
	EXPECT_TRUE(rcu_seq_done(&seq, s));
	EXPECT_FALSE(rcu_seq_done(&seq, rcu_seq_snap(&seq)));
}

// ---- Tree shape ----

struct GeometryCase {
	unsigned int cpus;
	int fanout_leaf;
	bool exact;
	enum rcu_geometry_result result;
	int levels;
	std::vector<int> per_level;
	std::vector<int> spread;
	int leaf_after; // the fan-out after sizing
};

TEST(RcuGeometry, ShapesForMachineSizes)
{
	const GeometryCase cases[] = {
		{1, 16, false, RCU_GEOMETRY_ADJUSTED, 1, {1}, {1}, 16},
		{4, 16, false, RCU_GEOMETRY_ADJUSTED, 1, {1}, {4}, 16},
		{16, 16, false, RCU_GEOMETRY_ADJUSTED, 1, {1}, {16}, 16},
		{17, 16, false, RCU_GEOMETRY_ADJUSTED, 2, {1, 2}, {2, 9}, 16},
		{17, 16, true, RCU_GEOMETRY_ADJUSTED, 2, {1, 2}, {64, 16}, 16},
		{1024, 16, false, RCU_GEOMETRY_ADJUSTED, 2, {1, 64}, {64, 16}, 16},
		{1025, 16, false, RCU_GEOMETRY_ADJUSTED, 3, {1, 2, 65}, {2, 33, 16}, 16},
		{4096, 16, false, RCU_GEOMETRY_BUILD_TIME, 3, {1, 4, 256}, {4, 64, 16}, 16},
		{16, 4, false, RCU_GEOMETRY_ADJUSTED, 2, {1, 4}, {4, 4}, 4},
		{4, 1, false, RCU_GEOMETRY_REFUSED, 3, {1, 4, 256}, {4, 64, 1}, 16},
		{4, 65, false, RCU_GEOMETRY_REFUSED, 3, {1, 4, 256}, {4, 64, 1}, 16},
		{64, 64, false, RCU_GEOMETRY_ADJUSTED, 1, {1}, {64}, 64},
		// More leaves than the node arrays hold: refused like a bad fan-out.
		{4096, 2, false, RCU_GEOMETRY_REFUSED, 3, {1, 4, 256}, {4, 64, 16}, 16},
	};
	for (const GeometryCase &c : cases) {
		struct rcu_geometry g;
		int leaf = c.fanout_leaf;
		SCOPED_TRACE(testing::Message() << c.cpus << " CPUs, leaf " << c.fanout_leaf);
		EXPECT_EQ(rcu_geometry_size(&g, c.cpus, &leaf, c.exact), c.result);
		EXPECT_EQ(leaf, c.leaf_after);
		ASSERT_EQ(g.levels, c.levels);
		int sum = 0;
		for (int i = 0; i < g.levels; i++) {
			EXPECT_EQ(g.nodes_per_level[i], c.per_level[i]) << "level " << i;
			EXPECT_EQ(g.spread[i], c.spread[i]) << "level " << i;
			sum += g.nodes_per_level[i];
		}
		EXPECT_EQ(g.nodes, sum);
	}
}

// For every machine size and several fan-outs: each CPU lies in exactly one
// leaf, every node's range is the union of its children's, no node has
// more than 64 children (masks are 64 bits) and the tree fits the arrays.
TEST(RcuGeometry, NodesCoverEveryCpuOnce)
{
	for (int leaf_fanout : {2, 3, 16, 64}) {
		for (unsigned int cpus = 1; cpus <= 4096; cpus += (cpus < 70 ? 1 : 37)) {
			for (bool exact : {false, true}) {
				struct rcu_geometry g;
				int leaf = leaf_fanout;
				rcu_geometry_size(&g, cpus, &leaf, exact);
				SCOPED_TRACE(testing::Message() << cpus << " CPUs, leaf " << leaf_fanout << " exact " << exact);
				ASSERT_LE(g.nodes, RCU_MAX_NODES);
				std::vector<int> leaf_of(cpus, -1);
				int last = g.levels - 1;
				for (int j = 0; j < g.nodes_per_level[last]; j++) {
					int lo, hi, parent, index;
					rcu_geometry_node(&g, cpus, last, j, &lo, &hi, &parent, &index);
					ASSERT_LE(hi - lo + 1, 64);
					for (int cpu = lo; cpu <= hi; cpu++) {
						ASSERT_EQ(leaf_of[cpu], -1) << "CPU " << cpu << " in two leaves";
						leaf_of[cpu] = j;
					}
				}
				for (unsigned int cpu = 0; cpu < cpus; cpu++)
					ASSERT_NE(leaf_of[cpu], -1) << "CPU " << cpu << " in no leaf";
				for (int level = 1; level < g.levels; level++) {
					for (int j = 0; j < g.nodes_per_level[level]; j++) {
						int lo, hi, parent, index, plo, phi, pp, pi;
						rcu_geometry_node(&g, cpus, level, j, &lo, &hi, &parent, &index);
						ASSERT_LT(index, 64);
						ASSERT_LT(parent, g.nodes_per_level[level - 1]);
						rcu_geometry_node(&g, cpus, level - 1, parent, &plo, &phi, &pp, &pi);
						if (lo <= hi) {
							EXPECT_GE(lo, plo);
							EXPECT_LE(hi, phi);
						}
					}
				}
			}
		}
	}
}

} // namespace
