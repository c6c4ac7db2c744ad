// The ITS driver's records, shared by its files: the ITS unit with its
// command queue and translation tables, the per-DeviceID device record with
// its event map, the command descriptors and the LPI services.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/spinlock.h>
#include <zorva/mutex.h>
#include <zorva/mm.h>
#include <asm/memory.h>
#include <zorva/arm_gic.h>
#include "irq-gic-v3-regs.h"

struct gicv3_rdist_info;
struct irq_domain;
struct irq_domain_operations;
struct irq_data;
struct fwnode_handle;
struct resource;
struct msi_domain_callbacks;
struct device;
struct msi_alloc_arg;

// One command: four little-endian double words.
struct its_command {
	u64 raw[4];
};

#define ITS_CMD_QUEUE_SZ SZ_64K
#define ITS_CMD_QUEUE_NR_ENTRIES (ITS_CMD_QUEUE_SZ / sizeof(struct its_command))

// A CPU's collection on one ITS: where its LPIs are delivered.
struct its_cpu_collection {
	u64 target_address;   // redistributor physical address, or processor number << 16
	u16 col_id;
};

// One GITS_BASERn table.
struct its_table_desc {
	void *base;           // kernel address of the table pages
	u64 val;              // the BASER value read back
	u32 order;            // allocation order of the pages
	u32 psz;              // ITS page size in bytes
};

// Flags of an ITS unit.
#define ITS_FLAGS_CMDQ_NEEDS_FLUSHING BIT(0)
#define ITS_FLAGS_WORKAROUND_CAVIUM_22375 BIT(1)
#define ITS_FLAGS_WORKAROUND_CAVIUM_23144 BIT(2)

struct its_unit {
	raw_spinlock_t lock;      // the command queue and the device list
	struct list_head entry;   // in the global ITS list
	void *base;               // control and translater frames, 128 KiB
	phys_addr_t phys_base;
	struct its_command *cmd_base;
	struct its_command *cmd_write;   // next free slot
	struct its_table_desc tables[GITS_BASER_NR_REGS];
	struct its_cpu_collection *collections;   // indexed by CPU number
	struct list_head its_device_list;
	u64 flags;
	u64 list_nr;              // ITS list number (GICv4 VMOVP)
	u32 ite_size;
	u32 device_ids;           // DeviceID bits
	int numa_node;
	bool is_v4;
	u32 vlpi_redist_offset;
};

// Which event of a device uses which LPI and targets which CPU.
struct its_event_map {
	unsigned long *lpi_map;   // one bit per event in use
	u16 *col_map;             // per event: the CPU whose collection it targets
	unsigned long lpi_base;   // hardware ID of event 0
	int nr_lpis;
	struct mutex vlpi_lock;
	struct gicv4_vm *vm;
	struct gicv4_vlpi_mapping *vlpi_maps;   // per event, once one is forwarded
	int nr_vlpis;
};

// One DeviceID on one ITS.
struct its_msi_device {
	struct list_head entry;
	struct its_unit *its;
	struct its_event_map event_map;
	void *itt;
	u32 nr_ites;
	u32 device_id;
};

// Arguments of one command, by command.
struct its_cmd_desc {
	union {
		struct {
			struct its_msi_device *dev;
			u32 event_id;
		} its_event_cmd;   // INT, CLEAR, INV, DISCARD
		struct {
			struct its_msi_device *dev;
			struct its_cpu_collection *col;
			u32 event_id;
		} its_movi_cmd;
		struct {
			struct its_msi_device *dev;
			bool valid;
		} its_mapd_cmd;
		struct {
			struct its_cpu_collection *col;
			bool valid;
		} its_mapc_cmd;
		struct {
			struct its_msi_device *dev;
			u32 phys_id;
			u32 event_id;
		} its_mapti_cmd;
		struct {
			struct its_cpu_collection *col;
		} its_invall_cmd;
		struct {
			struct gicv4_vpe *vpe;
			struct its_cpu_collection *col;
			bool valid;
		} its_vmapp_cmd;
		struct {
			struct gicv4_vpe *vpe;
			struct its_msi_device *dev;
			u32 virt_id;
			u32 event_id;
			bool db_enabled;
		} its_vmapti_cmd;
		struct {
			struct gicv4_vpe *vpe;
			struct its_msi_device *dev;
			u32 event_id;
			bool db_enabled;
		} its_vmovi_cmd;
		struct {
			struct gicv4_vpe *vpe;
			struct its_cpu_collection *col;
			u16 seq_num;
			u16 its_list;
		} its_vmovp_cmd;
		struct {
			struct gicv4_vpe *vpe;
		} its_vinvall_cmd;
	};
};

// A builder encodes one command into a zeroed slot and names what the
// following synchronisation command must target (none: no sync).
typedef struct its_cpu_collection *(*its_cmd_builder_t)(struct its_unit *its, struct its_command *cmd,
                                                        struct its_cmd_desc *desc);
typedef struct gicv4_vpe *(*its_cmd_vbuilder_t)(struct its_unit *its, struct its_command *cmd,
                                                struct its_cmd_desc *desc);

// Physical address of memory of the linear map (command queue, tables,
// ITTs).
static inline phys_addr_t its_virt_to_phys(const void *p)
{
	return page_to_phys(virt_to_page(p)) + ((uintptr_t)p & (PAGE_SIZE - 1));
}

__BEGIN_C
// The system-wide LPI ID width (bits), set when the ITS layer starts.
extern u32 its_lpi_id_bits;
// The redistributor information shared with the GICv3 core.
extern struct gicv3_rdist_info *its_rdists;
// The GICv3 root domain, parent of every ITS domain.
extern struct irq_domain *its_parent;

// --- Bring-up, tables and LPI configuration -------------------------------------

int its_probe_unit(struct resource *res, struct fwnode_handle *handle, int numa_node);
// The first ITS found (the head of the ITS list), or none.
struct its_unit *its_first_unit(void);
// Whether `id` is usable in the table (allocating its second-level page on
// demand).
bool its_table_entry_ensure(struct its_table_desc *baser, u32 id);
struct its_table_desc *its_find_baser(struct its_unit *its, u32 type);
struct page *its_allocate_prop_table(gfp_t gfp);
void its_free_prop_table(struct page *page);
struct page *its_allocate_pending_table(gfp_t gfp);
void its_free_pending_table(struct page *page);
// An LPI's configuration byte: (byte & ~clr) | set | group 1; the update
// form also invalidates the ITS's cached copy.
void lpi_config_write(struct irq_data *d, u8 clr, u8 set);
void lpi_config_update(struct irq_data *d, u8 clr, u8 set);

// --- Devices and the ITS domain -------------------------------------------------

extern const struct irq_domain_operations its_domain_ops;
extern struct msi_domain_callbacks its_msi_domain_ops;
int its_msi_prepare(struct irq_domain *domain, struct device *dev, int nvec, struct msi_alloc_arg *info);
struct its_msi_device *its_create_msi_device(struct its_unit *its, u32 dev_id, int nvecs, bool alloc_lpis);
// The platform MSI front end's prepare: the DeviceID from the device's
// "msi-parent" entry for the domain's ITS.
int its_pmsi_prepare(struct irq_domain *domain, struct device *dev, int nvec, struct msi_alloc_arg *info);
// The event of an interrupt of an ITS device (its LPI's offset in the
// device's block).
u32 its_event_of(struct irq_data *d);

// --- GICv4 -------------------------------------------------------------------------

extern const struct irq_domain_operations its_vpe_domain_ops;
int its_vpe_proxy_init(void);
int gicv4_init(struct irq_domain *domain, const struct irq_domain_operations *ops);
// Whether the doorbell proxy device of the vPEs is DeviceID `dev_id` on `its`.
bool its_vpe_proxy_owns(struct its_unit *its, u32 dev_id);
// The ITS chip's GICv4 operations: forwarding an event to a vCPU, and the
// doorbell of a forwarded event.
int its_vlpi_set_vcpu_affinity(struct irq_data *d, void *vcpu_info);
void its_vlpi_set_doorbell(struct irq_data *d, bool enable);

// --- The command queue ---------------------------------------------------------

struct its_command *its_allocate_entry(struct its_unit *its);
void its_send_single_command(struct its_unit *its, its_cmd_builder_t builder, struct its_cmd_desc *desc);
void its_send_single_vcommand(struct its_unit *its, its_cmd_vbuilder_t builder, struct its_cmd_desc *desc);
int its_wait_for_range_completion(struct its_unit *its, u64 from, u64 to);

void its_send_mapd(struct its_msi_device *dev, bool valid);
void its_send_mapc(struct its_unit *its, struct its_cpu_collection *col, bool valid);
void its_send_mapti(struct its_msi_device *dev, u32 lpi, u32 event);
void its_send_movi(struct its_msi_device *dev, struct its_cpu_collection *col, u32 event);
void its_send_discard(struct its_msi_device *dev, u32 event);
void its_send_inv(struct its_msi_device *dev, u32 event);
void its_send_int(struct its_msi_device *dev, u32 event);
void its_send_clear(struct its_msi_device *dev, u32 event);
void its_send_invall(struct its_unit *its, struct its_cpu_collection *col);
void its_send_vmapp(struct its_unit *its, struct gicv4_vpe *vpe, bool valid);
void its_send_vmapti(struct its_msi_device *dev, u32 event);
void its_send_vmovi(struct its_msi_device *dev, u32 event);
void its_send_vmovp(struct its_unit *its, struct gicv4_vpe *vpe, u16 seq_num, u16 its_list,
                    struct its_cpu_collection *col);
void its_send_vinvall(struct its_unit *its, struct gicv4_vpe *vpe);

// The builders, one per command (the encodings).
struct its_cpu_collection *its_build_mapd_cmd(struct its_unit *, struct its_command *, struct its_cmd_desc *);
struct its_cpu_collection *its_build_mapc_cmd(struct its_unit *, struct its_command *, struct its_cmd_desc *);
struct its_cpu_collection *its_build_mapti_cmd(struct its_unit *, struct its_command *, struct its_cmd_desc *);
struct its_cpu_collection *its_build_movi_cmd(struct its_unit *, struct its_command *, struct its_cmd_desc *);
struct its_cpu_collection *its_build_discard_cmd(struct its_unit *, struct its_command *, struct its_cmd_desc *);
struct its_cpu_collection *its_build_inv_cmd(struct its_unit *, struct its_command *, struct its_cmd_desc *);
struct its_cpu_collection *its_build_int_cmd(struct its_unit *, struct its_command *, struct its_cmd_desc *);
struct its_cpu_collection *its_build_clear_cmd(struct its_unit *, struct its_command *, struct its_cmd_desc *);
struct its_cpu_collection *its_build_invall_cmd(struct its_unit *, struct its_command *, struct its_cmd_desc *);
struct gicv4_vpe *its_build_vmapp_cmd(struct its_unit *, struct its_command *, struct its_cmd_desc *);
struct gicv4_vpe *its_build_vmapti_cmd(struct its_unit *, struct its_command *, struct its_cmd_desc *);
struct gicv4_vpe *its_build_vmovi_cmd(struct its_unit *, struct its_command *, struct its_cmd_desc *);
struct gicv4_vpe *its_build_vmovp_cmd(struct its_unit *, struct its_command *, struct its_cmd_desc *);
struct gicv4_vpe *its_build_vinvall_cmd(struct its_unit *, struct its_command *, struct its_cmd_desc *);

// --- LPI IDs ---------------------------------------------------------------------

int alloc_lpi_range(u32 nr_lpis, u32 *base);
int lpi_range_release(u32 base, u32 nr_lpis);
unsigned long *its_lpi_block_alloc(int nr_irqs, u32 *base, int *nr_ids);
void its_lpi_block_free(unsigned long *bitmap, u32 base, u32 nr_ids);
__END_C
