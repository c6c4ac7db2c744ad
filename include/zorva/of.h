// The live device tree: nodes and the look-ups drivers make in it. Only the
// fields the code built so far uses are here.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#include <zorva/device.h>

struct device_node {
	const char *name;
	struct device_node *parent;
};

struct platform_device {
	const char *name;
	int id;
	struct device dev;
};

__BEGIN_C
// The node a phandle property refers to (its index-th entry), with a
// reference held, or null.
struct device_node *of_parse_phandle(const struct device_node *np, const char *phandle_name,
                                     int index);
struct device_node *of_get_parent(const struct device_node *node);
void of_node_put(struct device_node *node);
// 0 with *out_string set, or a negative error.
int of_property_read_string(const struct device_node *np, const char *propname,
                            const char **out_string);
// The platform device made for the node, with a reference held, or null.
struct platform_device *of_find_device_by_node(struct device_node *np);
__END_C
