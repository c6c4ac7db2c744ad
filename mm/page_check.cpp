// Page tests: what a page descriptor must look like when it is freed and
// when it is handed out, and the rate-limited report of a page that does
// not. A reported page is never used again.
#include <zorva/printk.h>
#include <zorva/jiffies.h>
#include <zorva/taint.h>
#include <zorva/module.h>
#include <zorva/sched.h>
#include <zorva/mmdebug.h>
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include "internal.h"


namespace {

// Report bursts: at most 60 reports, then silence until a minute after the
// burst's first report.
unsigned long reports_resume;
unsigned long reports_shown;
unsigned long reports_suppressed;

bool page_clean(struct page *page, unsigned long bad_mask)
{
	return atomic_read(&page->_mapcount) == -1 && !page->mapping &&
	       !page_ref_count(page) && !(page->flags & bad_mask) && !page->mem_cgroup;
}

// The first reasons both tests give, the last that applies winning.
const char *page_state_reason(struct page *page, const char *refcount_reason)
{
	const char *reason = nullptr;
	if (atomic_read(&page->_mapcount) != -1)
		reason = "nonzero mapcount";
	if (page->mapping)
		reason = "non-NULL mapping";
	if (page_ref_count(page))
		reason = refcount_reason;
	return reason;
}

} // namespace

extern "C" {

void bad_page_report(struct page *page, const char *reason, unsigned long bad_flags)
{
	if (reports_shown == 60) {
		if (time_before(jiffies, reports_resume)) {
			reports_suppressed++;
			goto out;
		}
		if (reports_suppressed) {
			printk(KERN_ALERT "BUG: Bad page state: %lu messages suppressed\n",
			       reports_suppressed);
			reports_suppressed = 0;
		}
		reports_shown = 0;
	}
	if (reports_shown++ == 0)
		reports_resume = jiffies + 60 * HZ;

	printk(KERN_ALERT "BUG: Bad page state in process %s  pfn:%05lx\n", current->comm,
	       page_to_pfn(page));
	dump_page(page, reason);
	bad_flags &= page->flags;
	if (bad_flags)
		printk(KERN_ALERT "bad because of flags: %#lx(%pGp)\n", bad_flags, &bad_flags);
	print_modules();
	dump_stack();
out:
	// Never let the page look like a free block again.
	page_mapcount_reset(page);
	add_taint(TAINT_BAD_PAGE, LOCKDEP_NOW_UNRELIABLE);
}

bool page_free_ok(struct page *page)
{
	return page_clean(page, PAGE_FLAGS_CHECK_AT_FREE);
}

void page_free_bad(struct page *page)
{
	const char *reason = page_state_reason(page, "nonzero _refcount");
	unsigned long bad_flags = 0;
	if (page->flags & PAGE_FLAGS_CHECK_AT_FREE) {
		reason = "PAGE_FLAGS_CHECK_AT_FREE flag(s) set";
		bad_flags = PAGE_FLAGS_CHECK_AT_FREE;
	}
	if (page->mem_cgroup)
		reason = "page still charged to cgroup";
	bad_page_report(page, reason, bad_flags);
}

bool page_alloc_ok(struct page *page)
{
	return page_clean(page, PAGE_FLAGS_CHECK_AT_PREP | (1UL << PG_hwpoison));
}

void page_alloc_bad(struct page *page)
{
	const char *reason = page_state_reason(page, "nonzero _count");
	unsigned long bad_flags = 0;
	// A poisoned page is known bad already: it is only kept out of use.
	if (PageHWPoison(page)) {
		page_mapcount_reset(page);
		return;
	}
	if (page->flags & PAGE_FLAGS_CHECK_AT_PREP) {
		reason = "PAGE_FLAGS_CHECK_AT_PREP flag set";
		bad_flags = PAGE_FLAGS_CHECK_AT_PREP;
	}
	if (page->mem_cgroup)
		reason = "page still charged to cgroup";
	bad_page_report(page, reason, bad_flags);
}

}
