// The out-of-line hooks of the page reference-count operations: reached only
// while their "page_ref" event is enabled, each emits the event for a CPU
// that is online, inside a preemption-disabled (RCU-sched) section; and the
// event record with its printed form.
#include <zorva/kernel.h>
#include <zorva/sprintf.h>
#include <zorva/sched.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/mmzone.h>
#include <zorva/memory_model.h>
#include <zorva/mmdebug.h>
#include <zorva/trace_events.h>
#include <zorva/page_ref.h>

extern "C" {

struct static_key __tracepoint_page_ref_set = STATIC_KEY_INIT_FALSE;
struct static_key __tracepoint_page_ref_mod = STATIC_KEY_INIT_FALSE;
struct static_key __tracepoint_page_ref_mod_and_test = STATIC_KEY_INIT_FALSE;
struct static_key __tracepoint_page_ref_mod_and_return = STATIC_KEY_INIT_FALSE;
struct static_key __tracepoint_page_ref_mod_unless = STATIC_KEY_INIT_FALSE;
struct static_key __tracepoint_page_ref_freeze = STATIC_KEY_INIT_FALSE;
struct static_key __tracepoint_page_ref_unfreeze = STATIC_KEY_INIT_FALSE;

}

namespace {

// Emits through fn when the event is on and this CPU is online.
template <class F> void emit(struct static_key *key, F fn)
{
	if (!static_key_enabled(key) || !cpu_online(smp_processor_id()))
		return;
	preempt_disable();
	fn();
	preempt_enable();
}

} // namespace

extern "C" {

void __page_ref_set(struct page *page, int v)
{
	emit(&__tracepoint_page_ref_set, [&] { trace_page_ref_set(page, v); });
}

void __page_ref_mod(struct page *page, int v)
{
	emit(&__tracepoint_page_ref_mod, [&] { trace_page_ref_mod(page, v); });
}

void __page_ref_mod_and_test(struct page *page, int v, int ret)
{
	emit(&__tracepoint_page_ref_mod_and_test, [&] { trace_page_ref_mod_and_test(page, v, ret); });
}

void __page_ref_mod_and_return(struct page *page, int v, int ret)
{
	emit(&__tracepoint_page_ref_mod_and_return, [&] { trace_page_ref_mod_and_return(page, v, ret); });
}

void __page_ref_mod_unless(struct page *page, int v, int u)
{
	emit(&__tracepoint_page_ref_mod_unless, [&] { trace_page_ref_mod_unless(page, v, u); });
}

void __page_ref_freeze(struct page *page, int v, int ret)
{
	emit(&__tracepoint_page_ref_freeze, [&] { trace_page_ref_freeze(page, v, ret); });
}

void __page_ref_unfreeze(struct page *page, int v)
{
	emit(&__tracepoint_page_ref_unfreeze, [&] { trace_page_ref_unfreeze(page, v); });
}

}
