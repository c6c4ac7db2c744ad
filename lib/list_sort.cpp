// Bottom-up merge sort of a doubly linked list: the elements are merged
// into sorted runs of 2^n elements held in a small array, then the runs are
// merged together and the backward links rebuilt.
#include <zorva/list_sort.h>
#include <zorva/list.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/string.h>

namespace {

typedef int (*list_cmp_t)(void *, struct list_head *, struct list_head *);

// Run lengths up to 2^20 elements; the last slot is a sentinel.
constexpr int max_list_length_bits = 20;

// Merges two null-terminated runs; on ties a (the earlier run) goes first.
struct list_head *merge(void *priv, list_cmp_t cmp, struct list_head *a, struct list_head *b)
{
	struct list_head head, *tail = &head;

	while (a && b) {
		if (cmp(priv, a, b) <= 0) {
			tail->next = a;
			a = a->next;
		} else {
			tail->next = b;
			b = b->next;
		}
		tail = tail->next;
	}
	tail->next = a ? a : b;
	return head.next;
}

// The last merge: also rebuilds the backward links and closes the circle
// through head.
void merge_and_restore_back_links(void *priv, list_cmp_t cmp, struct list_head *head,
                                  struct list_head *a, struct list_head *b)
{
	struct list_head *tail = head;
	u8 count = 0;

	while (a && b) {
		if (cmp(priv, a, b) <= 0) {
			tail->next = a;
			a->prev = tail;
			a = a->next;
		} else {
			tail->next = b;
			b->prev = tail;
			b = b->next;
		}
		tail = tail->next;
	}
	tail->next = a ? a : b;

	do {
		// A long tail needs no comparison, but the comparison is still
		// called every 256 elements so that the caller can yield there.
		if (unlikely(!++count))
			cmp(priv, tail->next, tail->next);
		tail->next->prev = tail;
		tail = tail->next;
	} while (tail->next);

	tail->next = head;
	head->prev = tail;
}

} // namespace

extern "C" void list_sort(void *priv, struct list_head *head, list_cmp_t cmp)
{
	struct list_head *part[max_list_length_bits + 1];
	int lev, max_lev = 0;
	struct list_head *list;

	if (list_empty(head))
		return;
	memset(part, 0, sizeof(part));

	// Cut the circle into a null-terminated list.
	head->prev->next = nullptr;
	list = head->next;

	while (list) {
		struct list_head *cur = list;
		list = list->next;
		cur->next = nullptr;

		// Carry the element up through the occupied levels.
		for (lev = 0; part[lev]; lev++) {
			cur = merge(priv, cmp, part[lev], cur);
			part[lev] = nullptr;
		}
		if (lev > max_lev) {
			if (unlikely(lev >= (int)ARRAY_SIZE(part) - 1)) {
				static bool said;
				if (!said) {
					said = true;
					printk(KERN_DEBUG "list too long for efficiency\n");
				}
				lev--;
			}
			max_lev = lev;
		}
		part[lev] = cur;
	}

	// Lower levels hold later elements: each merge takes the higher level
	// as the earlier run.
	for (lev = 0; lev < max_lev; lev++)
		if (part[lev])
			list = merge(priv, cmp, part[lev], list);
	merge_and_restore_back_links(priv, cmp, head, part[max_lev], list);
}
