// Firmware-node handles: one way to read the machine description whatever
// describes a node (a device-tree node, an ACPI device, a built-in property
// set). The describer embeds a handle in its own record and points it at its
// table of operations; an empty slot means the operation is not supported.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct device;
struct fwnode_handle;

// An endpoint of the port/endpoint graph, as parsed by `graph_parse_endpoint`.
struct fwnode_endpoint_info {
	u32 port;
	u32 id;
	const struct fwnode_handle *local_fwnode;
};

#define FWNODE_REFERENCE_MAX_ARGS 8

// A resolved reference with its argument cells, as filled by
// `get_reference_args`.
struct fwnode_reference_info {
	struct fwnode_handle *fwnode;
	unsigned int nargs;
	u64 args[FWNODE_REFERENCE_MAX_ARGS];
};

struct fwnode_ops {
	struct fwnode_handle *(*get)(struct fwnode_handle *fwnode);
	void (*put)(struct fwnode_handle *fwnode);
	bool (*device_is_available)(const struct fwnode_handle *fwnode);
	bool (*property_present)(const struct fwnode_handle *fwnode, const char *propname);
	// Without `val`: the number of elements of `elem_size` bytes; with it:
	// exactly `nval` elements, 0 or a negative error.
	int (*property_read_int_array)(const struct fwnode_handle *fwnode, const char *propname,
	                               unsigned int elem_size, void *val, size_t nval);
	int (*property_read_string_array)(const struct fwnode_handle *fwnode, const char *propname,
	                                  const char **val, size_t nval);
	struct fwnode_handle *(*get_parent)(const struct fwnode_handle *fwnode);
	struct fwnode_handle *(*get_next_child_node)(const struct fwnode_handle *fwnode,
	                                             struct fwnode_handle *child);
	struct fwnode_handle *(*get_named_child_node)(const struct fwnode_handle *fwnode,
	                                              const char *name);
	int (*get_reference_args)(const struct fwnode_handle *fwnode, const char *prop,
	                          const char *nargs_prop, unsigned int nargs, unsigned int index,
	                          struct fwnode_reference_info *args);
	struct fwnode_handle *(*graph_get_next_endpoint)(const struct fwnode_handle *fwnode,
	                                                 struct fwnode_handle *prev);
	struct fwnode_handle *(*graph_get_remote_endpoint)(const struct fwnode_handle *fwnode);
	struct fwnode_handle *(*graph_get_port_parent)(struct fwnode_handle *fwnode);
	int (*graph_parse_endpoint)(const struct fwnode_handle *fwnode,
	                            struct fwnode_endpoint_info *endpoint);
};

struct fwnode_handle {
	// A second handle asked when this one has no answer (or an error value
	// marking this handle as a secondary one).
	struct fwnode_handle *secondary;
	const struct fwnode_ops *ops;
};

__BEGIN_C
// The handle that describes a device.
struct fwnode_handle *dev_fwnode(struct device *dev);
__END_C
