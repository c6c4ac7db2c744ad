// The CPU load histories and balancing on behalf of tickless idle CPUs: each
// run queue keeps five load averages of different speeds, fed at every tick
// and caught up after a tickless period; CPUs whose tick is stopped do not
// balance for themselves, so a busy CPU's tick kicks one of them to balance
// for all. The scheduler softirq runs the balancing. Also the cache domain's
// busy count and idle-core hint, and the cap on balance intervals.
#include "fair_lb.h"
#include <zorva/jiffies.h>
#include <zorva/interrupt.h>
#include <zorva/tick.h>
#include <zorva/cpuhotplug.h>
#include <asm/smp.h>
#include <asm/topology.h>

// Tickless flags of a run queue: the tick is stopped.
#define NOHZ_TICK_STOPPED 0x1

namespace {

struct nohz_balance_state {
	cpumask_var_t idle_cpus;
	atomic_t nr_idle_cpus;
	unsigned long next_balance;
} nohz;

void cpu_load_update_nohz(struct rq *rq, unsigned long now, unsigned long load)
{
	unsigned long pending = now - rq->last_load_update_tick;

	if (pending) {
		rq->last_load_update_tick = now;
		cfs_cpu_load_update(rq, load, pending);
	}
}

bool nohz_kick_needed(struct rq *rq)
{
	int cpu = rq->cpu;
	bool kick = false;

	if (rq->idle_balance)
		return false;
	// Busy again: out of the tickless set.
	cfs_sd_state_busy();
	cfs_nohz_exit_idle(cpu);

	if (!atomic_read(&nohz.nr_idle_cpus))
		return false;
	if (time_before(jiffies, READ_ONCE(nohz.next_balance)))
		return false;
	if (rq->nr_running >= 2)
		return true;

	rcu_read_lock();
	struct sd_shared *sds = rcu_dereference_raw(per_cpu(sd_llc_shared, cpu));
	if (sds && atomic_read(&sds->busy_cpus) > 1) {
		kick = true;
		goto unlock;
	}
	{
		struct sched_domain *sd = rcu_dereference_raw(rq->sd);
		if (sd && rq->cfs.hier_nr_running >= 1 &&
		    rq->cpu_capacity * sd->imbalance_pct < rq->cpu_capacity_orig * 100) {
			kick = true;
			goto unlock;
		}
		sd = rcu_dereference_raw(per_cpu(sd_asym, cpu));
		if (sd) {
			unsigned int i;
			for_each_cpu(i, sched_domain_span(sd)) {
				if ((int)i == cpu || !cpumask_test_cpu(i, nohz.idle_cpus))
					continue;
				if (cfs_asym_priority((int)i) > cfs_asym_priority(cpu)) {
					kick = true;
					goto unlock;
				}
			}
		}
	}
unlock:
	rcu_read_unlock();
	return kick;
}

// Hands the tickless balance to one idle CPU (one at a time: its kick bit).
void nohz_balancer_kick(void)
{
	WRITE_ONCE(nohz.next_balance, nohz.next_balance + 1);
	unsigned int ilb = cpumask_first(nohz.idle_cpus);
	if (ilb >= nr_cpu_ids || !sched_cpu_is_idle((int)ilb))
		return;
	if (__atomic_fetch_or(&cpu_rq(ilb)->nohz_flags, NOHZ_BALANCE_KICK, __ATOMIC_ACQ_REL) & NOHZ_BALANCE_KICK)
		return;
	arm64_send_reschedule((int)ilb);
}

// The kicked CPU balances each tickless idle CPU that is due.
void nohz_idle_balance(struct rq *this_rq, enum cpu_idle_type idle)
{
	int this_cpu = this_rq->cpu;
	unsigned long next_balance = jiffies + 60 * HZ;
	bool update_next = false;

	if (idle != CPU_IDLE || !(READ_ONCE(this_rq->nohz_flags) & NOHZ_BALANCE_KICK))
		goto end;
	unsigned int cpu;
	for_each_cpu(cpu, nohz.idle_cpus) {
		if ((int)cpu == this_cpu || !sched_cpu_is_idle((int)cpu))
			continue;
		if (need_resched())
			break;
		struct rq *rq = cpu_rq(cpu);
		if (time_after_eq(jiffies, rq->next_balance)) {
			struct rq_lock_cookie rf;
			rq_lock_irqsave(rq, &rf);
			rq_clock_update(rq);
			cfs_cpu_load_idle(rq);
			rq_unlock_irqrestore(rq, &rf);
			cfs_rebalance_domains(rq, CPU_IDLE);
		}
		if (time_after(next_balance, rq->next_balance)) {
			next_balance = rq->next_balance;
			update_next = true;
		}
	}
	if (update_next)
		WRITE_ONCE(nohz.next_balance, next_balance);
end:
	__atomic_fetch_and(&this_rq->nohz_flags, ~NOHZ_BALANCE_KICK, __ATOMIC_RELEASE);
}

} // namespace

extern "C" {

void cfs_cpu_load_update(struct rq *rq, unsigned long load, unsigned long pending)
{
	rq->nr_load_updates++;
	cfs_cpu_load_fold(rq->cpu_load, load, pending);
	rq_rt_avg_decay(rq);
}

void cfs_cpu_load_active(struct rq *rq)
{
	unsigned long load = cfs_weighted_cpuload(rq);

	if (tick_stopped_on_this_cpu()) {
		cpu_load_update_nohz(rq, READ_ONCE(jiffies), load);
	} else {
		rq->last_load_update_tick = READ_ONCE(jiffies);
		cfs_cpu_load_update(rq, load, 1);
	}
}

// Tickless entry: the current load stands for the ticks to come.
void cfs_cpu_load_nohz_start(void)
{
	struct rq *rq = this_rq();

	rq->cpu_load[0] = cfs_weighted_cpuload(rq);
}

void cfs_cpu_load_nohz_stop(void)
{
	struct rq *rq = this_rq();
	unsigned long now = READ_ONCE(jiffies);

	if (now == rq->last_load_update_tick)
		return;
	unsigned long load = cfs_weighted_cpuload(rq);
	struct rq_lock_cookie rf;
	rq_lock(rq, &rf);
	rq_clock_update(rq);
	cpu_load_update_nohz(rq, now, load);
	rq_unlock(rq, &rf);
}

void cfs_cpu_load_idle(struct rq *rq)
{
	if (cfs_weighted_cpuload(rq))
		return;
	cpu_load_update_nohz(rq, READ_ONCE(jiffies), 0);
}

void cfs_trigger_load_balance(struct rq *rq)
{
	if (!rcu_dereference_raw(rq->sd))
		return;
	if (time_after_eq(jiffies, rq->next_balance))
		softirq_raise(SCHED_SOFTIRQ);
	if (nohz_kick_needed(rq))
		nohz_balancer_kick();
}

void cfs_run_rebalance(struct softirq_action *action)
{
	struct rq *rq = this_rq();
	enum cpu_idle_type idle = rq->idle_balance ? CPU_IDLE : CPU_NOT_IDLE;

	nohz_idle_balance(rq, idle);
	cfs_rebalance_domains(rq, idle);
}

void cfs_nohz_lower_next_balance(unsigned long next)
{
	if (time_after(READ_ONCE(nohz.next_balance), next))
		WRITE_ONCE(nohz.next_balance, next);
}

void cfs_nohz_enter_idle(int cpu)
{
	struct rq *rq = cpu_rq((unsigned int)cpu);

	if (!cpu_active((unsigned int)cpu))
		return;
	// A full-tickless CPU does not balance idle CPUs.
	if (tick_nohz_full_cpu((unsigned int)cpu))
		return;
	if (READ_ONCE(rq->nohz_flags) & NOHZ_TICK_STOPPED)
		return;
	if (!rcu_dereference_raw(rq->sd) || !nohz.idle_cpus)
		return;
	cpumask_set_cpu((unsigned int)cpu, nohz.idle_cpus);
	atomic_inc(&nohz.nr_idle_cpus);
	__atomic_fetch_or(&rq->nohz_flags, NOHZ_TICK_STOPPED, __ATOMIC_RELAXED);
}

void cfs_nohz_exit_idle(int cpu)
{
	struct rq *rq = cpu_rq((unsigned int)cpu);

	if (!(READ_ONCE(rq->nohz_flags) & NOHZ_TICK_STOPPED))
		return;
	if (nohz.idle_cpus && cpumask_test_cpu((unsigned int)cpu, nohz.idle_cpus)) {
		cpumask_clear_cpu((unsigned int)cpu, nohz.idle_cpus);
		atomic_dec(&nohz.nr_idle_cpus);
	}
	__atomic_fetch_and(&rq->nohz_flags, ~NOHZ_TICK_STOPPED, __ATOMIC_RELAXED);
}

void cfs_sd_state_busy(void)
{
	rcu_read_lock();
	struct sched_domain *sd = rcu_dereference_raw(per_cpu(sd_llc, smp_processor_id()));
	if (sd && sd->tickless_idle) {
		sd->tickless_idle = 0;
		atomic_inc(&sd->shared->busy_cpus);
	}
	rcu_read_unlock();
}

void cfs_sd_state_idle(void)
{
	rcu_read_lock();
	struct sched_domain *sd = rcu_dereference_raw(per_cpu(sd_llc, smp_processor_id()));
	if (sd && !sd->tickless_idle) {
		sd->tickless_idle = 1;
		atomic_dec(&sd->shared->busy_cpus);
	}
	rcu_read_unlock();
}

// The idle class: this CPU idles; when all its hardware-thread siblings do
// too, its cache domain has an idle core.
void cfs_update_idle_core(struct rq *rq)
{
	int core = rq->cpu;

	rcu_read_lock();
	struct sd_shared *sds = rcu_dereference_raw(per_cpu(sd_llc_shared, core));
	if (sds && !READ_ONCE(sds->idle_cores)) {
		bool idle = true;
		unsigned int cpu;
		for_each_cpu(cpu, topology_sibling_cpumask((unsigned int)core)) {
			if ((int)cpu != core && !sched_cpu_is_idle((int)cpu)) {
				idle = false;
				break;
			}
		}
		if (idle)
			WRITE_ONCE(sds->idle_cores, 1);
	}
	rcu_read_unlock();
}

void cfs_update_max_interval(void) { max_load_balance_interval = HZ * num_online_cpus() / 10; }

// The balancing softirq's handler and the tickless balancer's state.
void fair_boot_setup(void)
{
	softirq_set_handler(SCHED_SOFTIRQ, cfs_run_rebalance);
	nohz.next_balance = jiffies;
	zalloc_cpumask_var(&nohz.idle_cpus, GFP_NOWAIT);
}

}
