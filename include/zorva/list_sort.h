// Stable merge sort of a doubly linked list.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Sorts the list at head by cmp(priv, a, b): a result <= 0 keeps a before b.
// Stable; needs a fixed 21-pointer array on the stack.
void list_sort(void *priv, struct list_head *head,
               int (*cmp)(void *priv, struct list_head *a, struct list_head *b));
// The boot-time self-test of list_sort (lib/test_list_sort.cpp); 0 or -ENOMEM
// / -EINVAL.
int list_sort_test(void);
__END_C
