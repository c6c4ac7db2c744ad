// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/device.h>
#include <zorva/errno.h>

extern "C" {

// Until managed resources exist no record can be had, which callers report
// as -ENOMEM.
void *devres_alloc_node(dr_release_t release, size_t size, gfp_t gfp, int nid)
{
	TALVEK_PENDING();
	return nullptr;
}

void devres_free(void *res)
{
	TALVEK_PENDING();
}

void devres_add(struct device *dev, void *res)
{
	TALVEK_PENDING();
}

void *devres_find(struct device *dev, dr_release_t release, dr_match_t match, void *match_data)
{
	TALVEK_PENDING();
	return nullptr;
}

// Nothing was ever added, so nothing is found.
int devres_destroy(struct device *dev, dr_release_t release, dr_match_t match, void *match_data)
{
	TALVEK_PENDING();
	return -ENOENT;
}

int devres_release(struct device *dev, dr_release_t release, dr_match_t match, void *match_data)
{
	TALVEK_PENDING();
	return -ENOENT;
}

}

// Without managed resources no managed memory can be had either.
extern "C" void *devm_kmalloc(struct device *dev, size_t size, gfp_t gfp)
{
	TALVEK_PENDING();
	return nullptr;
}
