// Placeholders for services this file's owner provides once it is built:
// the GICv4 virtual PEs and virtual LPIs, which the ITS layer starts when
// some ITS and every redistributor support them.
#include <zorva/pending.h>
#include <zorva/errno.h>
#include <zorva/irqdomain.h>
#include "irq-gic-v3-its.h"

// The vPE domain has no operations until the vPEs exist.
const struct irq_domain_operations its_vpe_domain_ops = {};

extern "C" {

// No doorbell proxy device can be made yet.
int its_vpe_proxy_init(void)
{
	TALVEK_PENDING();
	return -ENOMEM;
}

int gicv4_init(struct irq_domain *domain, const struct irq_domain_operations *ops)
{
	TALVEK_PENDING();
	return -ENODEV;
}

// There is no proxy device, so it owns no DeviceID.
bool its_vpe_proxy_owns(struct its_unit *its, u32 dev_id)
{
	TALVEK_PENDING();
	return false;
}

// Without GICv4 no event can be forwarded to a vCPU.
int its_vlpi_set_vcpu_affinity(struct irq_data *d, void *vcpu_info)
{
	TALVEK_PENDING();
	return -EINVAL;
}

void its_vlpi_set_doorbell(struct irq_data *d, bool enable)
{
	TALVEK_PENDING();
}

}
