// The object debugger: the life cycle of a tracked object, its misuse
// reports (a double activation, freeing memory that holds an active
// object, deactivating with a sub-state left, an unannotated object on the
// stack) with their fix-ups, static objects tracked from their first use,
// and the limit of five printed reports after which the fix-ups still run.
// The cases run in this order: the first five reports are printed.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/debugobjects.h>
#include <zorva/slab.h>
#include <zorva/errno.h>
#include <zorva/sprintf.h>

namespace {

struct tracked {
	long payload;
	int fixups[5]; // init, activate, destroy, free, assert_init
	enum debug_obj_state last_state;
	bool repair;   // what the fix-ups answer
};

bool fixup_common(void *addr, enum debug_obj_state state, int which);
bool fixup_init(void *addr, enum debug_obj_state state) { return fixup_common(addr, state, 0); }
bool fixup_activate(void *addr, enum debug_obj_state state) { return fixup_common(addr, state, 1); }
bool fixup_destroy(void *addr, enum debug_obj_state state) { return fixup_common(addr, state, 2); }
bool fixup_free(void *addr, enum debug_obj_state state) { return fixup_common(addr, state, 3); }
bool fixup_assert_init(void *addr, enum debug_obj_state state) { return fixup_common(addr, state, 4); }

tracked static_object;
bool is_static(void *addr) { return addr == &static_object; }
void *hint(void *addr) { return (void *)&fixup_common; }

const struct debug_obj_descr ktest_descr = {
	"ktest_obj", hint, is_static, fixup_init, fixup_activate, fixup_destroy, fixup_free, fixup_assert_init,
};

// A repairing fix-up does what the object's owner would: it deactivates
// (and on free, untracks) the object.
bool fixup_common(void *addr, enum debug_obj_state state, int which)
{
	tracked *t = (tracked *)addr;
	t->fixups[which]++;
	t->last_state = state;
	if (!t->repair || state == ODEBUG_STATE_NOTAVAILABLE)
		return false;
	debug_object_deactivate(addr, &ktest_descr);
	if (which == 3)
		debug_object_free(addr, &ktest_descr);
	return true;
}

void reset(tracked *t, bool repair)
{
	*t = {};
	t->repair = repair;
}

char expected[160];
const char *report_line(const char *msg, const char *state, unsigned int astate)
{
	snprintf(expected, sizeof(expected), "ODEBUG: %s %s (active state %u) object type: ktest_obj hint: %pS\n",
	         msg, state, astate, (void *)&fixup_common);
	return expected;
}

void life_cycle_is_quiet(struct ktest *t)
{
	static tracked obj;
	reset(&obj, false);
	ktest_log::start();
	debug_object_init(&obj, &ktest_descr);
	KT_EXPECT_EQ(t, debug_object_activate(&obj, &ktest_descr), 0);
	debug_object_active_state(&obj, &ktest_descr, 0, 1);
	debug_object_active_state(&obj, &ktest_descr, 1, 0);
	debug_object_deactivate(&obj, &ktest_descr);
	KT_EXPECT_EQ(t, debug_object_activate(&obj, &ktest_descr), 0);
	debug_object_deactivate(&obj, &ktest_descr);
	debug_object_destroy(&obj, &ktest_descr);
	debug_object_free(&obj, &ktest_descr);
	// Untracked now: a new life starts cleanly.
	debug_object_init(&obj, &ktest_descr);
	debug_object_free(&obj, &ktest_descr);
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("ODEBUG"));
	for (int n : obj.fixups)
		KT_EXPECT_EQ(t, n, 0);
}

// Reports 1 and 2.
void double_activation(struct ktest *t)
{
	static tracked obj;
	reset(&obj, false);
	debug_object_init(&obj, &ktest_descr);
	KT_EXPECT_EQ(t, debug_object_activate(&obj, &ktest_descr), 0);
	ktest_log::start();
	KT_EXPECT_EQ(t, debug_object_activate(&obj, &ktest_descr), -EINVAL);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains(report_line("activate", "active", 0)));
	KT_EXPECT_EQ(t, obj.fixups[1], 1);
	KT_EXPECT_EQ(t, obj.last_state, ODEBUG_STATE_ACTIVE);

	// A fix-up that repairs makes the activation succeed.
	obj.repair = true;
	ktest_log::start();
	KT_EXPECT_EQ(t, debug_object_activate(&obj, &ktest_descr), 0);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains(report_line("activate", "active", 0)));
	KT_EXPECT_EQ(t, obj.fixups[1], 2);
	debug_object_free(&obj, &ktest_descr);
}

// Report 3: freeing the memory of an active object calls its free fix-up;
// inactive objects in the range stop being tracked.
void freed_while_active(struct ktest *t)
{
	tracked *objs = (tracked *)kmalloc(2 * sizeof(tracked), GFP_KERNEL);
	KT_EXPECT(t, objs != nullptr);
	if (!objs)
		return;
	reset(&objs[0], true);
	reset(&objs[1], true);
	debug_object_init(&objs[0], &ktest_descr);
	debug_object_activate(&objs[0], &ktest_descr);
	debug_object_init(&objs[1], &ktest_descr);
	ktest_log::start();
	kfree(objs);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains(report_line("free", "active", 0)));
	KT_EXPECT_EQ(t, ktest_log::count("ODEBUG: "), 1);
	// The memory is gone; the counts were read by the fix-up before.
	KT_EXPECT(t, ktest_log::contains("ODEBUG: free active"));
}

// Report 4: a fix-up that cannot repair does not hold the free up; the
// object stops being tracked (an assertion finds it untracked).
void unrepaired_free_ends(struct ktest *t)
{
	tracked *obj = (tracked *)kmalloc(sizeof(tracked), GFP_KERNEL);
	KT_EXPECT(t, obj != nullptr);
	if (!obj)
		return;
	reset(obj, false);
	debug_object_init(obj, &ktest_descr);
	debug_object_activate(obj, &ktest_descr);
	ktest_log::start();
	kfree(obj);
	ktest_log::stop();
	KT_EXPECT_EQ(t, ktest_log::count("ODEBUG: free active"), 1);

	// The same memory handed out again starts a clean life (a record left
	// behind would make this an "init active" misuse).
	tracked *again = (tracked *)kmalloc(sizeof(tracked), GFP_KERNEL);
	KT_EXPECT(t, again != nullptr);
	if (!again)
		return;
	if (again == obj) {
		reset(again, false);
		ktest_log::start();
		debug_object_init(again, &ktest_descr);
		ktest_log::stop();
		KT_EXPECT(t, !ktest_log::contains("ODEBUG"));
		KT_EXPECT_EQ(t, again->fixups[0], 0);
		debug_object_free(again, &ktest_descr);
	}
	kfree(again);
}

// Report 5: deactivating with the sub-state set is refused; the object
// stays active.
void deactivate_with_substate(struct ktest *t)
{
	static tracked obj;
	reset(&obj, false);
	debug_object_init(&obj, &ktest_descr);
	debug_object_activate(&obj, &ktest_descr);
	debug_object_active_state(&obj, &ktest_descr, 0, 7);
	ktest_log::start();
	debug_object_deactivate(&obj, &ktest_descr);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains(report_line("deactivate", "active", 7)));
	// Still active: a second activation is misuse (no longer printed: the
	// five reports are used up) and its fix-up runs.
	ktest_log::start();
	KT_EXPECT_EQ(t, debug_object_activate(&obj, &ktest_descr), -EINVAL);
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("ODEBUG"));
	KT_EXPECT_EQ(t, obj.fixups[1], 1);
	KT_EXPECT_EQ(t, obj.last_state, ODEBUG_STATE_ACTIVE);
	debug_object_active_state(&obj, &ktest_descr, 7, 0);
	debug_object_deactivate(&obj, &ktest_descr);
	debug_object_free(&obj, &ktest_descr);
}

// A static object is tracked from its first use; an object that was never
// initialised (not static) gets the assert_init fix-up in the "not
// available" state.
void static_and_untracked_objects(struct ktest *t)
{
	reset(&static_object, false);
	KT_EXPECT_EQ(t, debug_object_activate(&static_object, &ktest_descr), 0);
	KT_EXPECT_EQ(t, static_object.fixups[1], 0);
	debug_object_deactivate(&static_object, &ktest_descr);
	debug_object_free(&static_object, &ktest_descr);
	debug_object_assert_init(&static_object, &ktest_descr);
	KT_EXPECT_EQ(t, static_object.fixups[4], 0);
	debug_object_free(&static_object, &ktest_descr);

	static tracked never;
	reset(&never, true);
	debug_object_assert_init(&never, &ktest_descr);
	KT_EXPECT_EQ(t, never.fixups[4], 1);
	KT_EXPECT_EQ(t, never.last_state, ODEBUG_STATE_NOTAVAILABLE);
	KT_EXPECT_EQ(t, debug_object_activate(&never, &ktest_descr), -EINVAL);
	KT_EXPECT_EQ(t, never.fixups[1], 1);
}

// An object on the stack must be registered as such (a report of its own,
// with a limit of its own).
void stack_annotation(struct ktest *t)
{
	tracked on_stack;
	reset(&on_stack, false);
	ktest_log::start();
	debug_object_init_on_stack(&on_stack, &ktest_descr);
	debug_object_free(&on_stack, &ktest_descr);
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("ODEBUG"));

	ktest_log::start();
	debug_object_init(&on_stack, &ktest_descr);
	debug_object_free(&on_stack, &ktest_descr);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("ODEBUG: object is on stack, but not annotated\n"));

	static tracked not_on_stack;
	ktest_log::start();
	debug_object_init_on_stack(&not_on_stack, &ktest_descr);
	debug_object_free(&not_on_stack, &ktest_descr);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("ODEBUG: object is not on stack, but annotated\n"));
}

} // namespace

KTEST_SUITE(debugobjects, "debugobjects",
	KTEST_CASE(life_cycle_is_quiet),
	KTEST_CASE(double_activation),
	KTEST_CASE(freed_while_active),
	KTEST_CASE(unrepaired_free_ends),
	KTEST_CASE(deactivate_with_substate),
	KTEST_CASE(static_and_untracked_objects),
	KTEST_CASE(stack_annotation));
