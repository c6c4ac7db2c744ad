// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/fwnode.h>

extern "C" struct fwnode_handle *dev_fwnode(struct device *dev)
{
	TALVEK_PENDING();
	return nullptr;
}
