// Isolated CPUs on four CPUs booted with "isolcpus=3": the domains built at
// SMP start-up leave CPU 3 out (it stays on the default root domain with no
// domain), and the start-up task may run on the other CPUs only.
#include "ktest.h"
#include "sched_fixture.h"
#include "sched_smp_fixture.h"
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include "../../kernel/sched/sched.h"
#include "../../kernel/sched/deadline.h"

namespace {

void isolated_cpu_left_out(struct ktest *t)
{
	struct cpumask startup = {};
	KT_EXPECT(t, sched_smp_ready(&startup));
	KT_EXPECT_EQ(t, num_online_cpus(), 4);
	KT_EXPECT(t, cpumask_test_cpu(3, cpu_isolated_map));
	KT_EXPECT_EQ(t, cpumask_weight(cpu_isolated_map), 1);
	KT_EXPECT(t, !cpumask_test_cpu(3, &startup));
	KT_EXPECT(t, cpumask_test_cpu(0, &startup));

	struct rq *rq3 = cpu_rq(3);
	KT_EXPECT(t, rq3->sd == nullptr);
	KT_EXPECT(t, rq3->rd == &default_root_domain);
	struct root_domain *rd = cpu_rq(0)->rd;
	KT_EXPECT(t, rd != &default_root_domain);
	KT_EXPECT_EQ(t, cpumask_weight(&rd->span), 3);
	KT_EXPECT(t, !cpumask_test_cpu(3, &rd->span));
	for (unsigned int cpu = 0; cpu < 3; cpu++) {
		KT_EXPECT(t, cpu_rq(cpu)->sd != nullptr);
		if (cpu_rq(cpu)->sd)
			KT_EXPECT(t, !cpumask_test_cpu(3, sched_domain_span(cpu_rq(cpu)->sd)));
	}
	// Deadline admission on CPU 3 counts it alone.
	KT_EXPECT(t, rq3->online);
	KT_EXPECT_EQ(t, dl_bw_cpus(3), 1);
	KT_EXPECT_EQ(t, dl_bw_cpus(0), 3);
}

} // namespace

KTEST_SUITE(schedisol, "schedisol", KTEST_CASE(isolated_cpu_left_out));
