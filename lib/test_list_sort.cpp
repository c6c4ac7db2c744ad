// Boot-time self-test of list_sort: a list with many equal values, each
// element guarded by poison words and numbered in its original order, is
// sorted and checked for intact links, order, stability and length.
#include <zorva/list_sort.h>
#include <zorva/list.h>
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/random.h>
#include <zorva/slab.h>

namespace {

constexpr int test_list_len = 512 + 128 + 2;
constexpr unsigned int test_poison1 = 0xdeadbeef;
constexpr unsigned int test_poison2 = 0xa324354c;

struct debug_el {
	unsigned int poison1;
	struct list_head list;
	unsigned int poison2;
	int value;
	unsigned int serial;
};

// Every element by serial number, to recognise elements that are not ours.
struct debug_el **elts;

int check(struct debug_el *ela, struct debug_el *elb)
{
	if (ela->serial >= test_list_len) {
		printk(KERN_ERR "list_sort_test: error: incorrect serial %d\n", ela->serial);
		return -EINVAL;
	}
	if (elb->serial >= test_list_len) {
		printk(KERN_ERR "list_sort_test: error: incorrect serial %d\n", elb->serial);
		return -EINVAL;
	}
	if (elts[ela->serial] != ela || elts[elb->serial] != elb) {
		printk(KERN_ERR "list_sort_test: error: phantom element\n");
		return -EINVAL;
	}
	if (ela->poison1 != test_poison1 || ela->poison2 != test_poison2) {
		printk(KERN_ERR "list_sort_test: error: bad poison: %#x/%#x\n", ela->poison1,
		       ela->poison2);
		return -EINVAL;
	}
	if (elb->poison1 != test_poison1 || elb->poison2 != test_poison2) {
		printk(KERN_ERR "list_sort_test: error: bad poison: %#x/%#x\n", elb->poison1,
		       elb->poison2);
		return -EINVAL;
	}
	return 0;
}

int cmp(void *priv, struct list_head *a, struct list_head *b)
{
	struct debug_el *ela = container_of(a, struct debug_el, list);
	struct debug_el *elb = container_of(b, struct debug_el, list);

	check(ela, elb);
	return ela->value - elb->value;
}

// Checks the sorted list; 0 or -EINVAL after reporting the first fault.
int check_sorted(struct list_head *head)
{
	struct list_head *cur;
	int count = 1;

	for (cur = head->next; cur->next != head; cur = cur->next) {
		if (cur->next->prev != cur) {
			printk(KERN_ERR "list_sort_test: error: list is corrupted\n");
			return -EINVAL;
		}
		int cmp_result = cmp(nullptr, cur, cur->next);
		if (cmp_result > 0) {
			printk(KERN_ERR "list_sort_test: error: list is not sorted\n");
			return -EINVAL;
		}
		struct debug_el *el = container_of(cur, struct debug_el, list);
		struct debug_el *el1 = container_of(cur->next, struct debug_el, list);
		if (cmp_result == 0 && el->serial >= el1->serial) {
			printk(KERN_ERR "list_sort_test: error: order of equivalent elements not preserved\n");
			return -EINVAL;
		}
		if (check(el, el1)) {
			printk(KERN_ERR "list_sort_test: error: element check failed\n");
			return -EINVAL;
		}
		count++;
	}
	if (head->prev != cur) {
		printk(KERN_ERR "list_sort_test: error: list is corrupted\n");
		return -EINVAL;
	}
	if (count != test_list_len) {
		printk(KERN_ERR "list_sort_test: error: bad list length %d", count);
		return -EINVAL;
	}
	return 0;
}

} // namespace

extern "C" __init int list_sort_test(void)
{
	LIST_HEAD(head);
	int err = -ENOMEM;

	printk(KERN_DEBUG "list_sort_test: start testing list_sort()\n");

	elts = (struct debug_el **)kzalloc(test_list_len * sizeof(*elts), GFP_KERNEL);
	if (!elts) {
		printk(KERN_ERR "list_sort_test: error: cannot allocate memory\n");
		return err;
	}

	for (int i = 0; i < test_list_len; i++) {
		struct debug_el *el = (struct debug_el *)kmalloc(sizeof(*el), GFP_KERNEL);
		if (!el) {
			printk(KERN_ERR "list_sort_test: error: cannot allocate memory\n");
			goto exit;
		}
		// Few values for many elements: plenty of equal keys.
		el->value = (int)(prandom_u32() % (test_list_len / 3));
		el->serial = (unsigned int)i;
		el->poison1 = test_poison1;
		el->poison2 = test_poison2;
		elts[i] = el;
		list_add_tail(&el->list, &head);
	}

	list_sort(nullptr, &head, cmp);
	err = check_sorted(&head);
exit:
	for (int i = 0; i < test_list_len; i++)
		kfree(elts[i]);
	kfree(elts);
	elts = nullptr;
	return err;
}
device_initcall(list_sort_test);
