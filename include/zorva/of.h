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
