// Typed reads of device-tree properties (integers of 8 to 64 bits and arrays
// of them, strings and string lists), the port/endpoint graph, and the
// firmware-node operations over device-tree nodes. Values are big-endian in
// the tree and come back in host order; every read copies the value out, so
// callers hold no lock afterwards.
#define pr_fmt(fmt) "OF: " fmt

#include <zorva/of.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/string.h>

namespace {

u16 be16_at(const u8 *p) { return (u16)(p[0] << 8 | p[1]); }

// The length of the terminated string at `p` (terminator included), or 0
// when no terminator lies before `end`.
size_t terminated_length(const char *p, const char *end)
{
	size_t n = strnlen(p, end - p);
	return p + n < end ? n + 1 : 0;
}

bool name_eq(const struct dt_node *np, const char *name)
{
	return np && np->name && !strcasecmp(np->name, name);
}

bool read_u32(const struct dt_node *np, const char *name, u32 *out)
{
	return of_property_read_u32_index(np, name, 0, out) == 0;
}

// The number of elements of `size` bytes to copy: exactly `sz_min` when
// `sz_max` is 0, else as many as the property holds.
template <typename T, typename Load>
int read_variable_array(const struct dt_node *np, const char *propname, T *out, size_t sz_min,
                        size_t sz_max, size_t elem, Load load)
{
	size_t len;
	const u8 *val = (const u8 *)of_property_value_sized(np, propname, sz_min * elem,
	                                                    sz_max * elem, &len);
	if (IS_ERR(val))
		return (int)PTR_ERR(val);
	size_t count = sz_max ? len / elem : sz_min;
	for (size_t i = 0; i < count; i++)
		out[i] = load(val + i * elem);
	return (int)count;
}

u8 load_u8(const u8 *p) { return *p; }
u16 load_u16(const u8 *p) { return be16_at(p); }
u32 load_u32(const u8 *p) { return (u32)be16_at(p) << 16 | be16_at(p + 2); }
u64 load_u64(const u8 *p) { return (u64)load_u32(p) << 32 | load_u32(p + 4); }

// Reads element index (of elem bytes) of a property at least that long.
template <typename T, typename Load>
int read_indexed(const struct dt_node *np, const char *propname, u32 index, size_t elem, Load load,
                 T *out)
{
	const u8 *val = (const u8 *)of_property_value_sized(np, propname, ((size_t)index + 1) * elem,
	                                                    0, nullptr);
	if (IS_ERR(val))
		return (int)PTR_ERR(val);
	*out = load(val + (size_t)index * elem);
	return 0;
}

} // namespace

extern "C" {

// ---- Integer readers ----

const void *of_property_value_sized(const struct dt_node *np, const char *propname, size_t min,
                                    size_t max, size_t *len)
{
	struct dt_property *prop = of_find_property(np, propname, nullptr);
	if (!prop)
		return ERR_PTR(-EINVAL);
	if (!prop->value)
		return ERR_PTR(-ENODATA);
	size_t length = prop->length > 0 ? (size_t)prop->length : 0;
	if (length < min || (max && length > max))
		return ERR_PTR(-EOVERFLOW);
	if (len)
		*len = length;
	return prop->value;
}

int of_property_read_variable_u8_array(const struct dt_node *np, const char *propname, u8 *out,
                                       size_t sz_min, size_t sz_max)
{
	return read_variable_array(np, propname, out, sz_min, sz_max, 1, load_u8);
}

int of_property_read_variable_u16_array(const struct dt_node *np, const char *propname, u16 *out,
                                        size_t sz_min, size_t sz_max)
{
	return read_variable_array(np, propname, out, sz_min, sz_max, 2, load_u16);
}

int of_property_read_variable_u32_array(const struct dt_node *np, const char *propname, u32 *out,
                                        size_t sz_min, size_t sz_max)
{
	return read_variable_array(np, propname, out, sz_min, sz_max, 4, load_u32);
}

int of_property_read_variable_u64_array(const struct dt_node *np, const char *propname, u64 *out,
                                        size_t sz_min, size_t sz_max)
{
	return read_variable_array(np, propname, out, sz_min, sz_max, 8, load_u64);
}

int of_property_read_u64(const struct dt_node *np, const char *propname, u64 *out)
{
	return read_indexed(np, propname, 0, 8, load_u64, out);
}

int of_property_read_u32_index(const struct dt_node *np, const char *propname, u32 index, u32 *out)
{
	return read_indexed(np, propname, index, 4, load_u32, out);
}

int of_property_read_u64_index(const struct dt_node *np, const char *propname, u32 index, u64 *out)
{
	return read_indexed(np, propname, index, 8, load_u64, out);
}

int of_property_count_elems_of_size(const struct dt_node *np, const char *propname, int elem_size)
{
	struct dt_property *prop = of_find_property(np, propname, nullptr);
	if (!prop)
		return -EINVAL;
	if (!prop->value)
		return -ENODATA;
	if (prop->length % elem_size) {
		pr_err("size of %s in node %pOF is not a multiple of %d\n", propname, np, elem_size);
		return -EINVAL;
	}
	return prop->length / elem_size;
}

// Only whole cells are handed out: a trailing partial cell ends the walk.
const __be32 *of_prop_next_u32(const struct dt_property *prop, const __be32 *cur, u32 *pu)
{
	if (!prop || !prop->value)
		return nullptr;
	const char *end = (const char *)prop->value + (prop->length > 0 ? prop->length : 0);
	const __be32 *next = cur ? cur + 1 : (const __be32 *)prop->value;
	if ((const char *)next >= end || end - (const char *)next < 4)
		return nullptr;
	*pu = load_u32((const u8 *)next);
	return next;
}

// ---- Strings ----

int of_property_read_string(const struct dt_node *np, const char *propname, const char **out)
{
	struct dt_property *prop = of_find_property(np, propname, nullptr);
	if (!prop)
		return -EINVAL;
	if (!prop->value)
		return -ENODATA;
	const char *p = (const char *)prop->value;
	if (prop->length <= 0 || !terminated_length(p, p + prop->length))
		return -EILSEQ;
	*out = p;
	return 0;
}

int of_property_read_string_helper(const struct dt_node *np, const char *propname,
                                   const char **out_strs, size_t sz, int skip)
{
	struct dt_property *prop = of_find_property(np, propname, nullptr);
	if (!prop)
		return -EINVAL;
	if (!prop->value)
		return -ENODATA;
	const char *p = (const char *)prop->value;
	const char *end = p + (prop->length > 0 ? prop->length : 0);
	long i = 0;
	for (; p < end && (!out_strs || i < skip + (long)sz); i++) {
		size_t l = terminated_length(p, end);
		if (!l)
			return -EILSEQ;
		if (out_strs && i >= skip)
			*out_strs++ = p;
		p += l;
	}
	i -= skip;
	return i <= 0 ? -ENODATA : (int)i;
}

int of_property_match_string(const struct dt_node *np, const char *propname, const char *string)
{
	struct dt_property *prop = of_find_property(np, propname, nullptr);
	if (!prop)
		return -EINVAL;
	if (!prop->value)
		return -ENODATA;
	const char *p = (const char *)prop->value;
	const char *end = p + (prop->length > 0 ? prop->length : 0);
	for (int i = 0; p < end; i++) {
		size_t l = terminated_length(p, end);
		if (!l)
			return -EILSEQ;
		pr_debug("comparing %s with %s\n", string, p);
		if (!strcmp(string, p))
			return i;
		p += l;
	}
	return -ENODATA;
}

// Only terminated strings are handed out: a trailing unterminated string
// ends the walk.
const char *of_prop_next_string(const struct dt_property *prop, const char *cur)
{
	if (!prop || !prop->value || prop->length <= 0)
		return nullptr;
	const char *end = (const char *)prop->value + prop->length;
	const char *next = (const char *)prop->value;
	if (cur) {
		size_t l = terminated_length(cur, end);
		if (!l)
			return nullptr;
		next = cur + l;
	}
	if (next >= end || !terminated_length(next, end))
		return nullptr;
	return next;
}

// ---- The port/endpoint graph ----

int of_graph_parse_endpoint(const struct dt_node *node, struct dt_endpoint *endpoint)
{
	struct dt_node *port = of_get_parent(node);
	WARN_ONCE(!port, "%s(): endpoint %pOF has no parent node\n", __func__, node);
	memset(endpoint, 0, sizeof(*endpoint));
	endpoint->node = node;
	read_u32(port, "reg", &endpoint->port);
	read_u32(node, "reg", &endpoint->id);
	of_node_put(port);
	return 0;
}

struct dt_node *of_graph_get_port_by_id(struct dt_node *parent, u32 id)
{
	struct dt_node *ports = of_get_child_by_name(parent, "ports");
	if (ports)
		parent = ports;
	struct dt_node *port;
	for_each_child_of_node(parent, port) {
		if (!name_eq(port, "port"))
			continue;
		u32 port_id = 0;
		read_u32(port, "reg", &port_id);
		if (port_id == id)
			break;
	}
	of_node_put(ports);
	return port;
}

struct dt_node *of_graph_get_next_endpoint(const struct dt_node *parent, struct dt_node *prev)
{
	if (!parent)
		return nullptr;

	struct dt_node *port;
	if (!prev) {
		// The ports may be grouped under one "ports" child.
		struct dt_node *ports = of_get_child_by_name(parent, "ports");
		const struct dt_node *container = ports ? ports : parent;
		port = of_get_child_by_name(container, "port");
		if (!port)
			pr_err("graph: no port node found in %pOF\n", container);
		of_node_put(ports);
		if (!port)
			return nullptr;
	} else {
		port = of_get_parent(prev);
		if (WARN_ONCE(!port, "%s(): endpoint %pOF has no parent node\n", __func__, prev))
			return nullptr;
	}

	for (;;) {
		struct dt_node *endpoint = of_get_next_child(port, prev);
		if (endpoint) {
			of_node_put(port);
			return endpoint;
		}
		prev = nullptr;
		// The next port among the port's siblings.
		struct dt_node *container = of_get_parent(port);
		do {
			port = of_get_next_child(container, port);
		} while (port && !name_eq(port, "port"));
		of_node_put(container);
		if (!port)
			return nullptr;
	}
}

struct dt_node *of_graph_get_endpoint_by_regs(const struct dt_node *parent, int port_reg, int reg)
{
	struct dt_node *node;
	for_each_endpoint_of_node(parent, node) {
		struct dt_endpoint endpoint;
		of_graph_parse_endpoint(node, &endpoint);
		if ((port_reg == -1 || endpoint.port == (u32)port_reg) &&
		    (reg == -1 || endpoint.id == (u32)reg))
			return node;
	}
	return nullptr;
}

int of_graph_get_endpoint_count(const struct dt_node *np)
{
	struct dt_node *endpoint;
	int count = 0;
	for_each_endpoint_of_node(np, endpoint)
		count++;
	return count;
}

struct dt_node *of_graph_get_remote_endpoint(const struct dt_node *node)
{
	return of_parse_phandle(node, "remote-endpoint", 0);
}

// Endpoint, port, device; or endpoint, port, "ports", device.
struct dt_node *of_graph_get_port_parent(struct dt_node *node)
{
	if (!node)
		return nullptr;
	struct dt_node *np = of_get_next_parent(of_get_parent(node));
	if (name_eq(np, "ports"))
		np = of_get_next_parent(np);
	return np;
}

struct dt_node *of_graph_get_remote_port_parent(const struct dt_node *node)
{
	struct dt_node *remote = of_graph_get_remote_endpoint(node);
	struct dt_node *parent = of_graph_get_port_parent(remote);
	of_node_put(remote);
	return parent;
}

struct dt_node *of_graph_get_remote_port(const struct dt_node *node)
{
	struct dt_node *remote = of_graph_get_remote_endpoint(node);
	return remote ? of_get_next_parent(remote) : nullptr;
}

struct dt_node *of_graph_get_remote_node(const struct dt_node *node, u32 port, u32 endpoint)
{
	struct dt_node *endpoint_node = of_graph_get_endpoint_by_regs(node, (int)port, (int)endpoint);
	if (!endpoint_node) {
		pr_debug("no valid endpoint (%d, %d) for node %pOF\n", port, endpoint, node);
		return nullptr;
	}
	struct dt_node *remote = of_graph_get_remote_port_parent(endpoint_node);
	of_node_put(endpoint_node);
	if (!remote) {
		pr_debug("no valid remote node\n");
		return nullptr;
	}
	if (!of_device_is_available(remote)) {
		pr_debug("not available for remote node\n");
		of_node_put(remote);
		return nullptr;
	}
	return remote;
}

} // extern "C"

// ---- Firmware-node operations over device-tree nodes ----

namespace {

struct fwnode_handle *of_fwnode_op_get(struct fwnode_handle *fwnode)
{
	return of_fwnode_handle(of_node_get(to_of_node(fwnode)));
}

void of_fwnode_op_put(struct fwnode_handle *fwnode)
{
	of_node_put(to_of_node(fwnode));
}

bool of_fwnode_op_available(const struct fwnode_handle *fwnode)
{
	return of_device_is_available(to_of_node(fwnode));
}

bool of_fwnode_op_property_present(const struct fwnode_handle *fwnode, const char *propname)
{
	return of_find_property(to_of_node(fwnode), propname, nullptr) != nullptr;
}

int of_fwnode_op_read_int_array(const struct fwnode_handle *fwnode, const char *propname,
                                unsigned int elem_size, void *val, size_t nval)
{
	const struct dt_node *node = to_of_node(fwnode);
	if (!val)
		return of_property_count_elems_of_size(node, propname, (int)elem_size);
	int ret;
	switch (elem_size) {
	case 1:
		ret = of_property_read_variable_u8_array(node, propname, (u8 *)val, nval, 0);
		break;
	case 2:
		ret = of_property_read_variable_u16_array(node, propname, (u16 *)val, nval, 0);
		break;
	case 4:
		ret = of_property_read_variable_u32_array(node, propname, (u32 *)val, nval, 0);
		break;
	case 8:
		ret = of_property_read_variable_u64_array(node, propname, (u64 *)val, nval, 0);
		break;
	default:
		return -ENXIO;
	}
	return ret < 0 ? ret : 0;
}

int of_fwnode_op_read_string_array(const struct fwnode_handle *fwnode, const char *propname,
                                   const char **val, size_t nval)
{
	const struct dt_node *node = to_of_node(fwnode);
	return val ? of_property_read_string_helper(node, propname, val, nval, 0)
	           : of_property_read_string_helper(node, propname, nullptr, 0, 0);
}

struct fwnode_handle *of_fwnode_op_get_parent(const struct fwnode_handle *fwnode)
{
	return of_fwnode_handle(of_get_parent(to_of_node(fwnode)));
}

struct fwnode_handle *of_fwnode_op_next_child(const struct fwnode_handle *fwnode,
                                              struct fwnode_handle *child)
{
	return of_fwnode_handle(of_get_next_available_child(to_of_node(fwnode), to_of_node(child)));
}

struct fwnode_handle *of_fwnode_op_named_child(const struct fwnode_handle *fwnode,
                                               const char *childname)
{
	struct dt_node *child;
	for_each_available_child_of_node(to_of_node(fwnode), child)
		if (name_eq(child, childname))
			return of_fwnode_handle(child);
	return nullptr;
}

int of_fwnode_op_reference_args(const struct fwnode_handle *fwnode, const char *prop,
                                const char *nargs_prop, unsigned int nargs, unsigned int index,
                                struct fwnode_reference_info *args)
{
	const struct dt_node *node = to_of_node(fwnode);
	struct dt_phandle_args of_args;
	int ret = nargs_prop
	              ? of_parse_phandle_with_args(node, prop, nargs_prop, (int)index, &of_args)
	              : of_parse_phandle_with_fixed_args(node, prop, (int)nargs, (int)index, &of_args);
	if (ret < 0)
		return ret;
	if (!args) {
		of_node_put(of_args.node);
		return 0;
	}
	// The record holds 8 arguments: the count says how many of them are real.
	unsigned int count = (unsigned int)of_args.args_count;
	args->nargs = min(count, (unsigned int)FWNODE_REFERENCE_MAX_ARGS);
	args->fwnode = of_fwnode_handle(of_args.node);
	for (unsigned int i = 0; i < FWNODE_REFERENCE_MAX_ARGS; i++)
		args->args[i] = i < count ? of_args.args[i] : 0;
	return 0;
}

struct fwnode_handle *of_fwnode_op_next_endpoint(const struct fwnode_handle *fwnode,
                                                 struct fwnode_handle *prev)
{
	return of_fwnode_handle(of_graph_get_next_endpoint(to_of_node(fwnode), to_of_node(prev)));
}

struct fwnode_handle *of_fwnode_op_remote_endpoint(const struct fwnode_handle *fwnode)
{
	return of_fwnode_handle(of_graph_get_remote_endpoint(to_of_node(fwnode)));
}

struct fwnode_handle *of_fwnode_op_port_parent(struct fwnode_handle *fwnode)
{
	struct dt_node *np = of_get_parent(to_of_node(fwnode));
	if (name_eq(np, "ports"))
		np = of_get_next_parent(np);
	return of_fwnode_handle(np);
}

int of_fwnode_op_parse_endpoint(const struct fwnode_handle *fwnode,
                                struct fwnode_endpoint_info *endpoint)
{
	const struct dt_node *node = to_of_node(fwnode);
	struct dt_node *port = of_get_parent(node);
	endpoint->local_fwnode = fwnode;
	endpoint->port = 0;
	endpoint->id = 0;
	read_u32(port, "reg", &endpoint->port);
	read_u32(node, "reg", &endpoint->id);
	of_node_put(port);
	return 0;
}

} // namespace

extern "C" const struct fwnode_ops of_fwnode_ops = {
	.get = of_fwnode_op_get,
	.put = of_fwnode_op_put,
	.device_is_available = of_fwnode_op_available,
	.property_present = of_fwnode_op_property_present,
	.property_read_int_array = of_fwnode_op_read_int_array,
	.property_read_string_array = of_fwnode_op_read_string_array,
	.get_parent = of_fwnode_op_get_parent,
	.get_next_child_node = of_fwnode_op_next_child,
	.get_named_child_node = of_fwnode_op_named_child,
	.get_reference_args = of_fwnode_op_reference_args,
	.graph_get_next_endpoint = of_fwnode_op_next_endpoint,
	.graph_get_remote_endpoint = of_fwnode_op_remote_endpoint,
	.graph_get_port_parent = of_fwnode_op_port_parent,
	.graph_parse_endpoint = of_fwnode_op_parse_endpoint,
};
