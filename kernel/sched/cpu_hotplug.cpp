// The scheduler's side of CPU hot-plug: the stopper task of each CPU (run
// by the stop class before every other class), waiting until a task is off
// its CPU in a given state, and the hooks of the hot-plug states. (Interim:
// moving tasks off a dying CPU and the scheduling domains come with the
// load balancer; until then the hooks only keep the active mask.)
#include "sched.h"
#include <zorva/pending.h>
#include <zorva/cpuhotplug.h>

extern "C" {

void sched_install_stop_task(int cpu, struct task_struct *stop)
{
	struct rq *rq = cpu_rq((unsigned int)cpu);
	struct task_struct *old = rq->stop;

	if (stop) {
		// The real-time policy is what it shows to the outside; the
		// class is what runs it first.
		struct sched_param param = {};
		param.sched_priority = MAX_RT_PRIO - 1;
		sched_setscheduler_nocheck(stop, SCHED_FIFO, &param);
		stop->sched_class = &sched_class_stop;
	}
	rq->stop = stop;
	if (old)
		old->sched_class = &sched_class_rt;
}

int sched_cpu_starting(unsigned int cpu)
{
	TALVEK_PENDING();
	return 0;
}

int sched_cpu_dying(unsigned int cpu)
{
	TALVEK_PENDING();
	return 0;
}

int sched_cpu_activate(unsigned int cpu)
{
	TALVEK_PENDING();
	set_cpu_active(cpu, true);
	return 0;
}

int sched_cpu_deactivate(unsigned int cpu)
{
	TALVEK_PENDING();
	set_cpu_active(cpu, false);
	return 0;
}

}
