// Platform devices made from device-tree nodes.
#pragma once

#include <zorva/compiler.h>
#include <zorva/device.h>

struct dt_node;

struct platform_device {
	const char *name;
	int id;
	struct device dev;
};

__BEGIN_C
// The platform device made for the node, with a reference held, or null.
struct platform_device *of_find_device_by_node(struct dt_node *np);
__END_C
