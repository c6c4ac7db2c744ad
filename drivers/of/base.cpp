// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/of.h>
#include <zorva/errno.h>

extern "C" {

// Until the live tree exists no reference resolves.
struct dt_node *of_parse_phandle(const struct dt_node *np, const char *phandle_name,
                                     int index)
{
	TALVEK_PENDING();
	return nullptr;
}

struct dt_node *of_get_parent(const struct dt_node *node)
{
	TALVEK_PENDING();
	return nullptr;
}

void of_node_put(struct dt_node *node)
{
	TALVEK_PENDING();
}

int of_property_read_string(const struct dt_node *np, const char *propname,
                            const char **out_string)
{
	TALVEK_PENDING();
	return -EINVAL;
}

}
