// The tree containers against the standard library on the same keys:
// red-black tree insert, lookup and erase of 1M nodes against std::set, and
// radix tree and IDR lookups against std::unordered_map. Prints each
// benchmark, then the ratios (standard library time / ours: above 1 means
// ours is faster).
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>
#include <benchmark/benchmark.h>
#include "../support/host_support.h"
#include <zorva/cpuhotplug.h>
#include <zorva/idr.h>
#include <zorva/radix-tree.h>
#include <zorva/rbtree.h>

namespace {

constexpr size_t N = 1 << 20;

struct node {
	rb_tree_node rb;
	unsigned long key;
};

// Distinct random keys, and the same keys in another random order for the
// lookups and erases.
struct key_set {
	std::vector<unsigned long> keys, shuffled;
	key_set()
	{
		std::mt19937_64 rng(1);
		std::set<unsigned long> seen;
		while (keys.size() < N) {
			unsigned long k = rng();
			if (seen.insert(k).second)
				keys.push_back(k);
		}
		shuffled = keys;
		std::shuffle(shuffled.begin(), shuffled.end(), rng);
	}
};

const key_set &keys()
{
	static key_set k;
	return k;
}

void rb_insert(rb_tree_root *root, node *n)
{
	rb_tree_node **p = &root->node, *parent = nullptr;
	while (*p) {
		parent = *p;
		p = n->key < rb_entry(parent, node, rb)->key ? &parent->left : &parent->right;
	}
	rb_link_node(&n->rb, parent, p);
	rb_insert_color(&n->rb, root);
}

node *rb_find(rb_tree_root *root, unsigned long key)
{
	rb_tree_node *n = root->node;
	while (n) {
		node *e = rb_entry(n, node, rb);
		if (key < e->key)
			n = n->left;
		else if (key > e->key)
			n = n->right;
		else
			return e;
	}
	return nullptr;
}

std::vector<node> &nodes()
{
	static std::vector<node> v(N);
	return v;
}

void build_rb(rb_tree_root *root)
{
	*root = RB_ROOT;
	auto &v = nodes();
	for (size_t i = 0; i < N; i++) {
		v[i].key = keys().keys[i];
		rb_insert(root, &v[i]);
	}
}

void BM_rbtree_insert(benchmark::State &state)
{
	rb_tree_root root;
	for (auto _ : state)
		build_rb(&root);
	state.SetItemsProcessed(state.iterations() * N);
}

void BM_set_insert(benchmark::State &state)
{
	for (auto _ : state) {
		state.PauseTiming();
		{
			std::set<unsigned long> s;
			state.ResumeTiming();
			for (unsigned long k : keys().keys)
				s.insert(k);
			benchmark::DoNotOptimize(s);
			state.PauseTiming();
		}
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * N);
}

void BM_rbtree_lookup(benchmark::State &state)
{
	rb_tree_root root;
	build_rb(&root);
	for (auto _ : state)
		for (unsigned long k : keys().shuffled)
			benchmark::DoNotOptimize(rb_find(&root, k));
	state.SetItemsProcessed(state.iterations() * N);
}

void BM_set_lookup(benchmark::State &state)
{
	std::set<unsigned long> s(keys().keys.begin(), keys().keys.end());
	for (auto _ : state)
		for (unsigned long k : keys().shuffled)
			benchmark::DoNotOptimize(s.find(k));
	state.SetItemsProcessed(state.iterations() * N);
}

// Erase by key: find the node, then unlink it.
void BM_rbtree_erase(benchmark::State &state)
{
	rb_tree_root root;
	for (auto _ : state) {
		state.PauseTiming();
		build_rb(&root);
		state.ResumeTiming();
		for (unsigned long k : keys().shuffled)
			rb_erase(&rb_find(&root, k)->rb, &root);
	}
	state.SetItemsProcessed(state.iterations() * N);
}

void BM_set_erase(benchmark::State &state)
{
	for (auto _ : state) {
		state.PauseTiming();
		std::set<unsigned long> s(keys().keys.begin(), keys().keys.end());
		state.ResumeTiming();
		for (unsigned long k : keys().shuffled)
			s.erase(k);
		benchmark::DoNotOptimize(s);
	}
	state.SetItemsProcessed(state.iterations() * N);
}

// Dense indices 0..N-1, looked up in random order.
std::vector<unsigned long> &dense_order()
{
	static std::vector<unsigned long> v = [] {
		std::vector<unsigned long> o(N);
		for (size_t i = 0; i < N; i++)
			o[i] = i;
		std::shuffle(o.begin(), o.end(), std::mt19937_64(2));
		return o;
	}();
	return v;
}

void *value(unsigned long i) { return (void *)((i + 1) << 3); }

void BM_radix_tree_lookup(benchmark::State &state)
{
	RADIX_TREE(root, GFP_KERNEL);
	for (unsigned long i = 0; i < N; i++)
		radix_tree_insert(&root, i, value(i));
	for (auto _ : state)
		for (unsigned long i : dense_order())
			benchmark::DoNotOptimize(radix_tree_lookup(&root, i));
	state.SetItemsProcessed(state.iterations() * N);
	radix_tree_iter iter;
	void **slot;
	radix_tree_for_each_slot(slot, &root, &iter, 0) radix_tree_iter_delete(&root, &iter, slot);
	host_rcu_flush();
}

void BM_unordered_map_lookup(benchmark::State &state)
{
	std::unordered_map<unsigned long, void *> m;
	for (unsigned long i = 0; i < N; i++)
		m[i] = value(i);
	for (auto _ : state)
		for (unsigned long i : dense_order())
			benchmark::DoNotOptimize(m.find(i));
	state.SetItemsProcessed(state.iterations() * N);
}

void BM_idr_find(benchmark::State &state)
{
	DEFINE_IDR(idr);
	for (unsigned long i = 0; i < N; i++)
		idr_alloc(&idr, value(i), 0, 0, GFP_KERNEL);
	for (auto _ : state)
		for (unsigned long i : dense_order())
			benchmark::DoNotOptimize(idr_find(&idr, (int)i));
	state.SetItemsProcessed(state.iterations() * N);
	idr_destroy(&idr);
	host_rcu_flush();
}

void BM_unordered_map_int_lookup(benchmark::State &state)
{
	std::unordered_map<int, void *> m;
	for (unsigned long i = 0; i < N; i++)
		m[(int)i] = value(i);
	for (auto _ : state)
		for (unsigned long i : dense_order())
			benchmark::DoNotOptimize(m.find((int)i));
	state.SetItemsProcessed(state.iterations() * N);
}

BENCHMARK(BM_rbtree_insert)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_set_insert)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_rbtree_lookup)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_set_lookup)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_rbtree_erase)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_set_erase)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_radix_tree_lookup)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_unordered_map_lookup)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_idr_find)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_unordered_map_int_lookup)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);

// Keeps each benchmark's best real time per iteration (over repetitions:
// the run least disturbed by other load) for the ratio table.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
	std::map<std::string, double> times;

	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const Run &r : runs) {
			if (r.run_type != Run::RT_Iteration || r.error_occurred)
				continue;
			double t = r.GetAdjustedRealTime();
			auto it = times.find(r.run_name.function_name);
			if (it == times.end() || t < it->second)
				times[r.run_name.function_name] = t;
		}
		ConsoleReporter::ReportRuns(runs);
	}
};

} // namespace

int main(int argc, char **argv)
{
	radix_tree_boot_setup();
	// Build the data sets before anything is timed.
	keys();
	nodes();
	dense_order();
	benchmark::Initialize(&argc, argv);
	ratio_reporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);

	const char *pairs[][3] = {
		{"red-black tree insert vs std::set", "BM_rbtree_insert", "BM_set_insert"},
		{"red-black tree lookup vs std::set", "BM_rbtree_lookup", "BM_set_lookup"},
		{"red-black tree erase vs std::set", "BM_rbtree_erase", "BM_set_erase"},
		{"radix tree lookup vs std::unordered_map", "BM_radix_tree_lookup", "BM_unordered_map_lookup"},
		{"IDR lookup vs std::unordered_map", "BM_idr_find", "BM_unordered_map_int_lookup"},
	};
	printf("\nSpeed-up (standard library time / our time, %zu elements):\n", N);
	for (auto &p : pairs) {
		auto ours = reporter.times.find(p[1]), theirs = reporter.times.find(p[2]);
		if (ours == reporter.times.end() || theirs == reporter.times.end())
			continue;
		printf("  %-42s %5.2fx\n", p[0], theirs->second / ours->second);
	}
	benchmark::Shutdown();
	return 0;
}
