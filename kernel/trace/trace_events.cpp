// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/trace_events.h>

extern "C" {

void trace_events_early_setup(void)
{
	TALVEK_PENDING();
}

void trace_test_pages_isolated(unsigned long start_pfn, unsigned long end_pfn, unsigned long fin_pfn)
{
	TALVEK_PENDING();
}

void trace_console(const char *text, size_t len)
{
	TALVEK_PENDING();
}

void trace_workqueue_queue_work(struct work_item *work, struct workqueue *wq, unsigned int req_cpu,
                                unsigned int cpu)
{
	TALVEK_PENDING();
}

void trace_workqueue_activate_work(struct work_item *work)
{
	TALVEK_PENDING();
}

void trace_workqueue_execute_start(struct work_item *work, void (*func)(struct work_item *work))
{
	TALVEK_PENDING();
}

void trace_workqueue_execute_end(struct work_item *work)
{
	TALVEK_PENDING();
}

}
