// Device-managed interrupts: handler requests and descriptor ranges tied to
// a device, released when its driver detaches.
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/device.h>
#include <zorva/gfp.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include "internals.h"

namespace {

struct irq_devres {
	unsigned int irq;
	void *device_id;
};

void irq_devres_release(struct device *, void *res)
{
	auto *dr = (struct irq_devres *)res;
	free_irq(dr->irq, dr->device_id);
}

int irq_devres_match(struct device *, void *res, void *data)
{
	auto *mine = (struct irq_devres *)res, *match = (struct irq_devres *)data;
	return mine->irq == match->irq && mine->device_id == match->device_id;
}

struct irq_desc_devres {
	unsigned int from;
	unsigned int cnt;
};

void irq_desc_devres_release(struct device *, void *res)
{
	auto *dr = (struct irq_desc_devres *)res;
	irq_free_descs(dr->from, dr->cnt);
}

} // namespace

extern "C" {

int devm_request_threaded_irq(struct device *dev, unsigned int irq, irq_handler_t handler,
                              irq_handler_t thread_function, unsigned long irqflags, const char *devname,
                              void *device_id)
{
	auto *dr = (struct irq_devres *)devres_alloc(irq_devres_release, sizeof(struct irq_devres), GFP_KERNEL);

	if (!dr)
		return -ENOMEM;
	if (!devname)
		devname = dev_name(dev);
	int rc = request_threaded_irq(irq, handler, thread_function, irqflags, devname, device_id);
	if (rc) {
		devres_free(dr);
		return rc;
	}
	dr->irq = irq;
	dr->device_id = device_id;
	devres_add(dev, dr);
	return 0;
}

int devm_request_any_context_irq(struct device *dev, unsigned int irq, irq_handler_t handler,
                                 unsigned long irqflags, const char *devname, void *device_id)
{
	auto *dr = (struct irq_devres *)devres_alloc(irq_devres_release, sizeof(struct irq_devres), GFP_KERNEL);

	if (!dr)
		return -ENOMEM;
	if (!devname)
		devname = dev_name(dev);
	int rc = request_any_context_irq(irq, handler, irqflags, devname, device_id);
	if (rc < 0) {
		devres_free(dr);
		return rc;
	}
	dr->irq = irq;
	dr->device_id = device_id;
	devres_add(dev, dr);
	return rc;
}

void devm_free_irq(struct device *dev, unsigned int irq, void *device_id)
{
	struct irq_devres match = {irq, device_id};

	WARN_ON(devres_destroy(dev, irq_devres_release, irq_devres_match, &match));
	free_irq(irq, device_id);
}

int __devm_irq_alloc_descs(struct device *dev, int irq, unsigned int from, unsigned int cnt, int node,
                           struct module *owner, const struct cpumask *affinity)
{
	auto *dr = (struct irq_desc_devres *)devres_alloc(irq_desc_devres_release, sizeof(struct irq_desc_devres),
	                                                  GFP_KERNEL);
	if (!dr)
		return -ENOMEM;
	int base = __irq_alloc_descs(irq, from, cnt, node, owner, affinity);
	if (base < 0) {
		devres_free(dr);
		return base;
	}
	dr->from = (unsigned int)base;
	dr->cnt = cnt;
	devres_add(dev, dr);
	return base;
}

}
