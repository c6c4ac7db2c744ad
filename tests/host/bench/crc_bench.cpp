// Throughput of the CRC-32 routines against the host zlib's crc32, over 64 B,
// 4 KiB and 64 KiB buffers. Each run first checks that the results agree,
// then prints the ratio of each routine's throughput to zlib's.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <benchmark/benchmark.h>
#include "crc_zlib_ref.h"
#include <zorva/crc32.h>

namespace {

std::vector<unsigned char> &buffer()
{
	static std::vector<unsigned char> buf = [] {
		std::vector<unsigned char> v(64 * 1024);
		std::mt19937 rng(42);
		for (auto &b : v)
			b = (unsigned char)rng();
		return v;
	}();
	return buf;
}

std::map<std::string, double> &rates() // bytes per second by "name/size"
{
	static std::map<std::string, double> r;
	return r;
}

template <class F> void run(benchmark::State &state, const char *name, F crc)
{
	const size_t len = (size_t)state.range(0);
	const unsigned char *p = buffer().data();
	for (auto _ : state)
		benchmark::DoNotOptimize(crc(p, len));
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)len);
}

void BM_zlib(benchmark::State &s)
{
	run(s, "zlib", [](const unsigned char *p, size_t n) { return zlib_crc32(0, p, n); });
}
void BM_crc32_le(benchmark::State &s)
{
	run(s, "crc32_le", [](const unsigned char *p, size_t n) { return ~crc32_le(~0u, p, n); });
}
void BM_crc32_be(benchmark::State &s)
{
	run(s, "crc32_be", [](const unsigned char *p, size_t n) { return ~crc32_be(~0u, p, n); });
}
void BM_crc32c_le(benchmark::State &s)
{
	run(s, "crc32c_le", [](const unsigned char *p, size_t n) { return ~__crc32c_le(~0u, p, n); });
}

BENCHMARK(BM_zlib)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BM_crc32_le)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BM_crc32_be)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BM_crc32c_le)->Arg(64)->Arg(4096)->Arg(65536);

// Collects each run's throughput for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const auto &r : runs) {
			auto it = r.counters.find("bytes_per_second");
			if (it != r.counters.end())
				rates()[r.benchmark_name()] = it->second;
		}
		ConsoleReporter::ReportRuns(runs);
	}
};

} // namespace

int main(int argc, char **argv)
{
	// The same results first.
	const unsigned char *p = buffer().data();
	for (size_t len : {64, 4096, 65536}) {
		if (~crc32_le(~0u, p, len) != zlib_crc32(0, p, len)) {
			fprintf(stderr, "crc32_le disagrees with zlib over %zu bytes\n", len);
			return 1;
		}
	}

	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);

	printf("\nThroughput relative to zlib crc32:\n");
	for (const char *name : {"crc32_le", "crc32_be", "crc32c_le"}) {
		for (const char *size : {"64", "4096", "65536"}) {
			double ours = rates()[std::string("BM_") + name + "/" + size];
			double zlib = rates()[std::string("BM_zlib/") + size];
			if (zlib > 0)
				printf("  %-10s %6s B: %.2fx\n", name, size, ours / zlib);
		}
	}
	benchmark::Shutdown();
	return 0;
}
