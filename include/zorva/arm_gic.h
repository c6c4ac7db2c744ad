// What the GIC drivers hand to the hypervisor: the virtualization
// information of the interrupt controller (virtual CPU interface window,
// maintenance interrupt, GICv4 capability), and the records of GICv4
// virtual machines, virtual PEs and virtual LPI mappings.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/ioport.h>

struct fwnode_handle;
struct irq_domain;
struct page;

enum gic_type {
	GIC_V2 = 0,
	GIC_V3 = 1,
};

struct gic_virt_info {
	int type;                 // enum gic_type
	struct resource vcpu;     // virtual CPU interface window
	int maint_irq;            // maintenance interrupt number
	struct resource vctrl;    // virtual interface control window (GICv2 only)
	bool has_v4;              // the ITS can deliver virtual LPIs
};

// A virtual machine's GICv4 state: allocated and owned by the hypervisor,
// filled by the ITS driver.
struct gicv4_vm {
	struct fwnode_handle *fwnode;
	struct irq_domain *domain;
	struct page *vprop_page;      // the VM's LPI property table
	struct gicv4_vpe **vpes;
	int nr_vpes;
	unsigned long db_lpi_base;    // first doorbell LPI
	unsigned long *db_bitmap;
	int nr_db_lpis;
	u32 vlpi_count[16];           // VLPIs mapped per ITS list number
};

// One virtual PE (a virtual CPU as the GIC sees it).
struct gicv4_vpe {
	struct page *vpt_page;        // the vPE's LPI pending table
	struct gicv4_vm *its_vm;
	int irq;                      // doorbell interrupt number
	unsigned long vpe_db_lpi;     // doorbell LPI
	int vpe_proxy_event;          // -1 when not on the proxy device
	u16 col_idx;                  // target CPU
	u16 vpe_id;
	bool idai;
	bool pending_last;
};

// A host LPI forwarded to a virtual INTID of a vPE.
struct gicv4_vlpi_mapping {
	struct gicv4_vm *vm;
	struct gicv4_vpe *vpe;
	u32 vintid;
	u8 properties;                // the virtual LPI's configuration byte
	bool db_enabled;
};

__BEGIN_C
// Stores the virtualization information once at boot (a second store is an
// invariant violation); the hypervisor reads it back, none before.
void gic_virt_info_set(const struct gic_virt_info *info);
const struct gic_virt_info *gic_virt_info_get(void);
__END_C
