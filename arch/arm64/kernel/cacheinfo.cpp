// Cache levels of a CPU from its cache level ID register (CLIDR_EL1): how
// many levels and leaves it has (a level with separate instruction and data
// caches is two leaves; levels the firmware describes beyond the register's
// add one unified leaf each), and the type and level of each leaf. Both
// hooks run on the CPU concerned.
#include <zorva/kernel.h>
#include <zorva/smp.h>
#include <zorva/of.h>
#include <zorva/acpi.h>
#include <zorva/cacheinfo.h>
#include <asm/topology.h>
#include <asm/sysreg.h>

namespace {

constexpr unsigned kMaxCacheLevel = 7;

enum cache_type clidr_type(u64 clidr, unsigned level)
{
	return level > kMaxCacheLevel ? CACHE_TYPE_NOCACHE
	                              : (enum cache_type)((clidr >> (3 * (level - 1))) & 7);
}

struct worker_call {
	unsigned int cpu;
	int result;
};

void count_levels_here(void *arg)
{
	auto *call = (struct worker_call *)arg;
	int fw_level = acpi_disabled ? of_last_cache_level(call->cpu)
	                             : acpi_find_last_cache_level(call->cpu);
	struct cpu_cacheinfo *cci = cpu_cache_leaves_of(call->cpu);
	unsigned int levels, leaves;
	arm64_cache_levels_from_clidr(read_sysreg(clidr_el1), fw_level, &levels, &leaves);
	cci->num_levels = levels;
	cci->num_leaves = leaves;
	call->result = 0;
}

void fill_leaves_here(void *arg)
{
	auto *call = (struct worker_call *)arg;
	struct cpu_cacheinfo *cci = cpu_cache_leaves_of(call->cpu);
	call->result = 0;
	if (!cci->num_levels || !cci->num_leaves)
		return;

	u64 clidr = read_sysreg(clidr_el1);
	struct cacheinfo *leaf = cci->leaves;
	unsigned idx = 0;
	for (unsigned level = 1; level <= cci->num_levels && idx < cci->num_leaves; level++) {
		enum cache_type type = clidr_type(clidr, level);
		if (type == CACHE_TYPE_SEPARATE) {
			leaf[idx].type = CACHE_TYPE_DATA;
			leaf[idx++].level = level;
			if (idx >= cci->num_leaves)
				break;
			leaf[idx].type = CACHE_TYPE_INST;
			leaf[idx++].level = level;
		} else {
			leaf[idx].type = type;
			leaf[idx++].level = level;
		}
	}
}

int run_on(unsigned int cpu, void (*fn)(void *))
{
	struct worker_call call = {cpu, 0};
	int ret = smp_call_function_single((int)cpu, fn, &call, 1);
	return ret ? ret : call.result;
}

} // namespace

extern "C" {

void arm64_cache_levels_from_clidr(u64 clidr, int firmware_level, unsigned int *levels,
                                   unsigned int *leaves)
{
	unsigned int level = 0, leaf = 0;
	for (unsigned l = 1; l <= kMaxCacheLevel; l++) {
		enum cache_type type = clidr_type(clidr, l);
		if (type == CACHE_TYPE_NOCACHE)
			break;
		level = l;
		leaf += type == CACHE_TYPE_SEPARATE ? 2 : 1;
	}
	if (firmware_level > (int)level) {
		leaf += (unsigned)firmware_level - level;
		level = (unsigned)firmware_level;
	}
	*levels = level;
	*leaves = leaf;
}

int arm64_cacheinfo_count_levels(unsigned int cpu) { return run_on(cpu, count_levels_here); }
int arm64_cacheinfo_fill_leaves(unsigned int cpu) { return run_on(cpu, fill_leaves_here); }

}
