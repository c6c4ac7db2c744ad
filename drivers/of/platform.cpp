// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/of.h>
#include <zorva/of_platform.h>

extern "C" struct platform_device *of_find_device_by_node(struct dt_node *np)
{
	TALVEK_PENDING();
	return nullptr;
}
