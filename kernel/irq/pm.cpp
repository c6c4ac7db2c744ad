// What system suspend needs to know of a line's handlers (the counts of
// no-suspend, conditional-suspend and force-resume records), and the check
// by which an armed wake-up line that fires during suspend reports a
// wake-up instead of running its handlers.
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/pm_wakeup.h>
#include <zorva/bug.h>
#include "internals.h"

extern "C" {

void irq_pm_count_action(struct irq_desc *desc, struct irq_action *action)
{
	desc->action_count++;
	if (action->flags & IRQ_REQ_FORCE_RESUME)
		desc->force_resume_count++;
	WARN_ON_ONCE(desc->force_resume_count && desc->force_resume_count != desc->action_count);

	if (action->flags & IRQ_REQ_NO_SUSPEND)
		desc->no_suspend_count++;
	else if (action->flags & IRQ_REQ_COND_SUSPEND)
		desc->cond_suspend_count++;
	// Every handler of a line that stays live through suspend must agree
	// to it.
	WARN_ON_ONCE(desc->no_suspend_count &&
	             desc->no_suspend_count + desc->cond_suspend_count != desc->action_count);
}

void irq_pm_uncount_action(struct irq_desc *desc, struct irq_action *action)
{
	desc->action_count--;
	if (action->flags & IRQ_REQ_FORCE_RESUME)
		desc->force_resume_count--;
	if (action->flags & IRQ_REQ_NO_SUSPEND)
		desc->no_suspend_count--;
	else if (action->flags & IRQ_REQ_COND_SUSPEND)
		desc->cond_suspend_count--;
}

bool irq_pm_wake_check(struct irq_desc *desc)
{
	if (!desc_state_test(desc, IRQ_STATE_WAKE_ARMED))
		return false;
	desc_state_clear(desc, IRQ_STATE_WAKE_ARMED);
	desc->istate |= IRQS_SUSPEND_OFF | IRQS_PENDING;
	__irq_disable_nested(desc);
	pm_wakeup_irq_report(desc->irq_data.irq);
	return true;
}

}
