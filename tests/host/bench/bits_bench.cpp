// The heap sort against the C library's qsort on the same data (4-byte
// keys, 8-byte keys and 24-byte records), and the walk over the set bits of
// sparse and dense bitmaps with find_next_bit against a bit-by-bit loop.
// Prints each benchmark, then the ratios (the other time / ours: above 1
// means ours is faster).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <benchmark/benchmark.h>
#include "../support/host_support.h"
#include <zorva/bitmap.h>
#include <zorva/sort.h>

namespace {

constexpr size_t N = 1 << 18;

struct record {
	u32 key;
	u32 pad[5];
};

int cmp_u32(const void *a, const void *b)
{
	u32 x = *(const u32 *)a, y = *(const u32 *)b;
	return x < y ? -1 : x > y;
}

int cmp_u64(const void *a, const void *b)
{
	u64 x = *(const u64 *)a, y = *(const u64 *)b;
	return x < y ? -1 : x > y;
}

template <class T> const std::vector<T> &data()
{
	static std::vector<T> v = [] {
		std::mt19937_64 rng(1);
		std::vector<T> d(N);
		for (auto &x : d) {
			memset(&x, 0, sizeof(x));
			u64 r = rng();
			memcpy(&x, &r, sizeof(x) < 8 ? sizeof(x) : 8);
		}
		return d;
	}();
	return v;
}

template <class T, bool ours> void bm_sort(benchmark::State &state)
{
	cmp_func_t cmp = sizeof(T) == 8 ? cmp_u64 : cmp_u32;
	std::vector<T> v;
	for (auto _ : state) {
		state.PauseTiming();
		v = data<T>();
		state.ResumeTiming();
		if (ours)
			sort(v.data(), v.size(), sizeof(T), cmp, nullptr);
		else
			qsort(v.data(), v.size(), sizeof(T), cmp);
		benchmark::DoNotOptimize(v.data());
	}
	state.SetItemsProcessed(state.iterations() * N);
}

constexpr unsigned int nbits = 1 << 22;

// A bitmap with about one bit in `every` set.
const std::vector<unsigned long> &bitmap(int every)
{
	static std::map<int, std::vector<unsigned long>> maps;
	auto &m = maps[every];
	if (m.empty()) {
		m.assign(BITS_TO_LONGS(nbits), 0);
		std::mt19937_64 rng(every);
		for (unsigned int i = 0; i < nbits; i++)
			if (rng() % every == 0)
				__set_bit(i, m.data());
	}
	return m;
}

template <bool ours> void bm_walk(benchmark::State &state)
{
	const auto &m = bitmap((int)state.range(0));
	for (auto _ : state) {
		unsigned long sum = 0, bit;
		if (ours) {
			for_each_set_bit(bit, m.data(), nbits)
				sum += bit;
		} else {
			for (bit = 0; bit < nbits; bit++)
				if (test_bit(bit, m.data()))
					sum += bit;
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * nbits);
}

BENCHMARK_TEMPLATE(bm_sort, u32, true)->Name("sort/u32")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_sort, u32, false)->Name("qsort/u32")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_sort, u64, true)->Name("sort/u64")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_sort, u64, false)->Name("qsort/u64")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_sort, record, true)->Name("sort/record24")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_sort, record, false)->Name("qsort/record24")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_walk, true)->Name("find_next_bit")->Arg(1000)->Arg(64)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(bm_walk, false)->Name("test_bit_loop")->Arg(1000)->Arg(64)->Arg(2)->Unit(benchmark::kMicrosecond);

// Collects the times so that the ratios can be printed at the end.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
	std::map<std::string, double> times;
	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const auto &r : runs)
			times[r.benchmark_name()] = r.GetAdjustedRealTime();
		ConsoleReporter::ReportRuns(runs);
	}
};

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	ratio_reporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	auto ratio = [&](const char *label, const std::string &other, const std::string &ours) {
		auto o = reporter.times.find(other), u = reporter.times.find(ours);
		if (o != reporter.times.end() && u != reporter.times.end() && u->second > 0)
			printf("%-40s %6.2f\n", label, o->second / u->second);
	};
	printf("\nRatios (other time / ours; above 1: ours is faster)\n");
	ratio("sort vs qsort, 4-byte keys", "qsort/u32", "sort/u32");
	ratio("sort vs qsort, 8-byte keys", "qsort/u64", "sort/u64");
	ratio("sort vs qsort, 24-byte records", "qsort/record24", "sort/record24");
	ratio("find_next_bit vs bit loop, 1 in 1000", "test_bit_loop/1000", "find_next_bit/1000");
	ratio("find_next_bit vs bit loop, 1 in 64", "test_bit_loop/64", "find_next_bit/64");
	ratio("find_next_bit vs bit loop, 1 in 2", "test_bit_loop/2", "find_next_bit/2");
	return 0;
}
