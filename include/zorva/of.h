// The live device tree: nodes and their properties. Only the fields the code
// built so far reads are here; the device-tree code completes the records.
#pragma once

#include <zorva/types.h>

struct dt_property {
	char *name;
	int length; // bytes of value
	void *value;
	struct dt_property *next;
	unsigned long flags;
};

struct dt_node {
	const char *name;
	const char *type;
	u32 phandle;
	const char *full_name; // "/" for the root, else the path, e.g. "/soc/serial@1000"
	struct dt_property *properties;
	struct dt_node *parent, *child, *sibling;
	unsigned long flags; // DT_FLAG_* bit numbers
};

// Bit numbers in the node flags.
#define DT_FLAG_DYNAMIC 1
#define DT_FLAG_DETACHED 2
#define DT_FLAG_POPULATED 3
#define DT_FLAG_POPULATED_BUS 4

#include <zorva/compiler.h>
#include <zorva/device.h>

struct platform_device {
	const char *name;
	int id;
	struct device dev;
};

__BEGIN_C
// The node a phandle property refers to (its index-th entry), with a
// reference held, or null.
struct dt_node *of_parse_phandle(const struct dt_node *np, const char *phandle_name, int index);
struct dt_node *of_get_parent(const struct dt_node *node);
void of_node_put(struct dt_node *node);
// 0 with *out_string set, or a negative error.
int of_property_read_string(const struct dt_node *np, const char *propname, const char **out_string);
// The platform device made for the node, with a reference held, or null.
struct platform_device *of_find_device_by_node(struct dt_node *np);
__END_C
