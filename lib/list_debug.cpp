// The list integrity checks every insertion into and unlinking from a
// list_head list goes through (see <zorva/list.h>). They only read the links;
// the caller holds whatever guards the list. A failed check prints what it
// found, raises a warning and tells the caller to leave the list alone.
#include <zorva/list.h>
#include <zorva/bug.h>
#include <zorva/printk.h>

// Prints the report at the default level, then warns (every time, not once:
// each corruption is a separate event worth a back-trace).
#define list_check_failed(fmt, ...)    \
	({                                 \
		printk(fmt, ##__VA_ARGS__);    \
		WARN_ON(1);                    \
		false;                         \
	})

extern "C" bool __list_add_valid(struct list_head *entry, struct list_head *prev, struct list_head *next)
{
	struct list_head *found = READ_ONCE(next->prev);

	if (unlikely(found != prev))
		return list_check_failed("list_add corruption. next->prev should be prev (%p), but was %p. (next=%p).\n",
		                         prev, found, next);
	found = READ_ONCE(prev->next);
	if (unlikely(found != next))
		return list_check_failed("list_add corruption. prev->next should be next (%p), but was %p. (prev=%p).\n",
		                         next, found, prev);
	if (unlikely(entry == prev || entry == next))
		return list_check_failed("list_add double add: new=%p, prev=%p, next=%p.\n", entry, prev, next);
	return true;
}

extern "C" bool __list_del_entry_valid(struct list_head *entry)
{
	struct list_head *next = READ_ONCE(entry->next);
	struct list_head *prev = READ_ONCE(entry->prev);
	struct list_head *found;

	if (unlikely(next == LIST_POISON1))
		return list_check_failed("list_del corruption, %p->next is LIST_POISON1 (%p)\n", entry, LIST_POISON1);
	if (unlikely(prev == LIST_POISON2))
		return list_check_failed("list_del corruption, %p->prev is LIST_POISON2 (%p)\n", entry, LIST_POISON2);
	found = READ_ONCE(prev->next);
	if (unlikely(found != entry))
		return list_check_failed("list_del corruption. prev->next should be %p, but was %p\n", entry, found);
	found = READ_ONCE(next->prev);
	if (unlikely(found != entry))
		return list_check_failed("list_del corruption. next->prev should be %p, but was %p\n", entry, found);
	return true;
}
