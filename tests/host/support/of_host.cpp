// The device-tree look-ups library code makes, on the host: there is no
// tree, so every look-up finds nothing.
#include <zorva/of.h>
#include <zorva/of_platform.h>
#include <zorva/errno.h>

extern "C" {
struct dt_node *of_parse_phandle(const struct dt_node *, const char *, int) { return nullptr; }
struct dt_node *of_get_parent(const struct dt_node *) { return nullptr; }
void of_node_put(struct dt_node *) {}
int of_property_read_string(const struct dt_node *, const char *, const char **) { return -EINVAL; }
struct platform_device *of_find_device_by_node(struct dt_node *) { return nullptr; }
}
