// The /proc/iomem and /proc/ioports views of a resource tree: the walk in
// depth-first order and the text of one line.
#pragma once

#include <zorva/ioport.h>

__BEGIN_C
// The record after `p` under `root` (children first, then siblings, then the
// next sibling of the nearest ancestor), with `level` (1 for root's own
// children) adjusted; null after the last one.
struct resource *resource_proc_next(struct resource *root, struct resource *p, int *level);
// One line for `r` at `level` below `root` (two spaces of indent per level
// past the first, at most ten); a reader without the right to see addresses
// gets zeros. Returns the length as snprintf does.
int resource_proc_format(char *buf, size_t size, const struct resource *root,
                         const struct resource *r, int level, bool privileged);
__END_C
