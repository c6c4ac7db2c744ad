// The ITS command queue: a ring of 2048 32-byte commands in memory that the
// ITS reads with its own read pointer. This file encodes every command the
// ITS driver issues, appends the synchronisation command that makes a
// command's effect visible at its target redistributor (SYNC, or VSYNC for
// virtual commands), posts the new write pointer and waits until the ITS
// has consumed the range. Slot allocation and posting are serialised by the
// ITS lock; the wait runs after it is dropped, so several CPUs can have
// commands in flight and each waits only for its own.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/delay.h>
#include <zorva/ratelimit.h>
#include <zorva/string.h>
#include <zorva/bitops.h>
#include <asm/io.h>
#include <asm/cacheflush.h>
#include "irq-gic-v3-its.h"

namespace {

// Command opcodes (DW0[7:0]).
enum its_opcode : u8 {
	GITS_CMD_MOVI = 0x01,
	GITS_CMD_INT = 0x03,
	GITS_CMD_CLEAR = 0x04,
	GITS_CMD_SYNC = 0x05,
	GITS_CMD_MAPD = 0x08,
	GITS_CMD_MAPC = 0x09,
	GITS_CMD_MAPTI = 0x0a,
	GITS_CMD_INV = 0x0c,
	GITS_CMD_INVALL = 0x0d,
	GITS_CMD_DISCARD = 0x0f,
	GITS_CMD_VMOVI = 0x21,
	GITS_CMD_VMOVP = 0x22,
	GITS_CMD_VSYNC = 0x25,
	GITS_CMD_VMAPP = 0x29,
	GITS_CMD_VMAPTI = 0x2a,
	GITS_CMD_VINVALL = 0x2d,
};

// A field of bits [h:l] of one double word. A value field takes the value
// shifted into place; an address field takes the address as it is, with
// the bits outside the range cleared (the architecture stores addresses
// unshifted).
template <int W, int H, int L> struct field {
	static void set(struct its_command *cmd, u64 val)
	{
		constexpr u64 mask = GENMASK_ULL(H, L);
		cmd->raw[W] = (cmd->raw[W] & ~mask) | ((val << L) & mask);
	}
};
template <int W, int H, int L> struct address_field {
	static void set(struct its_command *cmd, u64 addr)
	{
		constexpr u64 mask = GENMASK_ULL(H, L);
		cmd->raw[W] = (cmd->raw[W] & ~mask) | (addr & mask);
	}
};

using cmd_type = field<0, 7, 0>;
using cmd_devid = field<0, 63, 32>;
using cmd_seq_num = field<0, 47, 32>;
using cmd_event_id = field<1, 31, 0>;
using cmd_phys_id = field<1, 63, 32>;
using cmd_itt_size = field<1, 4, 0>;
using cmd_vpe_id = field<1, 47, 32>;
using cmd_its_list = field<1, 15, 0>;
using cmd_collection = field<2, 15, 0>;
using cmd_valid = field<2, 63, 63>;
using cmd_itt_addr = address_field<2, 51, 8>;
using cmd_target = address_field<2, 51, 16>;
using cmd_virt_id = field<2, 31, 0>;
using cmd_db_valid = field<2, 0, 0>;
using cmd_db_phys_id = field<2, 63, 32>;
using cmd_vpt_size = field<3, 4, 0>;
using cmd_vpt_addr = address_field<3, 51, 16>;

// The collection that an event of a device targets.
struct its_cpu_collection *event_collection(struct its_msi_device *dev, u32 event)
{
	return dev->its->collections + dev->event_map.col_map[event];
}

// The doorbell a virtual mapping names: the vPE's doorbell LPI, or 1023 (no
// doorbell).
u64 vlpi_doorbell(struct gicv4_vpe *vpe, bool db_enabled)
{
	return db_enabled ? vpe->vpe_db_lpi : GIC_ID_SPURIOUS;
}

// Byte offset of a slot in the queue.
u64 its_cmd_offset(struct its_unit *its, struct its_command *cmd)
{
	return (u64)((char *)cmd - (char *)its->cmd_base);
}

// Makes a written slot visible to the ITS before the write pointer moves.
void its_publish(struct its_unit *its, struct its_command *cmd)
{
	if (its->flags & ITS_FLAGS_CMDQ_NEEDS_FLUSHING)
		arm64_dcache_clean_poc(cmd, sizeof(*cmd));
	else
		dsb(ishst);
}

void its_encode_sync(struct its_command *sync, struct its_cpu_collection *col)
{
	cmd_type::set(sync, GITS_CMD_SYNC);
	cmd_target::set(sync, col->target_address);
}

void its_encode_vsync(struct its_command *sync, struct gicv4_vpe *vpe)
{
	cmd_type::set(sync, GITS_CMD_VSYNC);
	cmd_vpe_id::set(sync, vpe->vpe_id);
}

// Both send paths: encode, publish, follow with the synchronisation command
// for the builder's target when a slot is left for it, post, wait.
template <class Target, class Builder, class EncodeSync>
void its_send(struct its_unit *its, Builder builder, struct its_cmd_desc *desc, EncodeSync encode_sync,
              const void *builder_symbol)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&its->lock, flags);

	struct its_command *cmd = its_allocate_entry(its);
	if (!cmd) {
		raw_spin_unlock_irqrestore(&its->lock, flags);
		return;
	}
	Target *target = builder(its, cmd, desc);
	its_publish(its, cmd);

	if (target) {
		struct its_command *sync = its_allocate_entry(its);
		if (sync) {
			encode_sync(sync, target);
			its_publish(its, sync);
		}
	}

	u64 to = its_cmd_offset(its, its->cmd_write);
	writeq_relaxed(to, (char *)its->base + GITS_CWRITER);
	raw_spin_unlock_irqrestore(&its->lock, flags);

	if (its_wait_for_range_completion(its, its_cmd_offset(its, cmd), to))
		pr_err_ratelimited("ITS cmd %ps failed\n", builder_symbol);
}

} // namespace

extern "C" {

// --- Encodings --------------------------------------------------------------------

struct its_cpu_collection *its_build_mapd_cmd(struct its_unit *its, struct its_command *cmd,
                                              struct its_cmd_desc *desc)
{
	struct its_msi_device *dev = desc->its_mapd_cmd.dev;
	u64 itt_addr = ALIGN(its_virt_to_phys(dev->itt), 256);

	cmd_type::set(cmd, GITS_CMD_MAPD);
	cmd_devid::set(cmd, dev->device_id);
	cmd_itt_size::set(cmd, ilog2(dev->nr_ites) - 1);
	cmd_itt_addr::set(cmd, itt_addr);
	cmd_valid::set(cmd, desc->its_mapd_cmd.valid);
	return nullptr;
}

struct its_cpu_collection *its_build_mapc_cmd(struct its_unit *its, struct its_command *cmd,
                                              struct its_cmd_desc *desc)
{
	struct its_cpu_collection *col = desc->its_mapc_cmd.col;

	cmd_type::set(cmd, GITS_CMD_MAPC);
	cmd_collection::set(cmd, col->col_id);
	cmd_target::set(cmd, col->target_address);
	cmd_valid::set(cmd, desc->its_mapc_cmd.valid);
	return col;
}

struct its_cpu_collection *its_build_mapti_cmd(struct its_unit *its, struct its_command *cmd,
                                               struct its_cmd_desc *desc)
{
	struct its_msi_device *dev = desc->its_mapti_cmd.dev;
	struct its_cpu_collection *col = event_collection(dev, desc->its_mapti_cmd.event_id);

	cmd_type::set(cmd, GITS_CMD_MAPTI);
	cmd_devid::set(cmd, dev->device_id);
	cmd_event_id::set(cmd, desc->its_mapti_cmd.event_id);
	cmd_phys_id::set(cmd, desc->its_mapti_cmd.phys_id);
	cmd_collection::set(cmd, col->col_id);
	return col;
}

// The sync goes to the collection the event targeted before the move: the
// caller records the new CPU only after the command.
struct its_cpu_collection *its_build_movi_cmd(struct its_unit *its, struct its_command *cmd,
                                              struct its_cmd_desc *desc)
{
	struct its_msi_device *dev = desc->its_movi_cmd.dev;
	struct its_cpu_collection *col = event_collection(dev, desc->its_movi_cmd.event_id);

	cmd_type::set(cmd, GITS_CMD_MOVI);
	cmd_devid::set(cmd, dev->device_id);
	cmd_event_id::set(cmd, desc->its_movi_cmd.event_id);
	cmd_collection::set(cmd, desc->its_movi_cmd.col->col_id);
	return col;
}

// INT, CLEAR, INV and DISCARD: a DeviceID/EventID pair, synchronised on the
// event's collection.
static struct its_cpu_collection *build_event_cmd(struct its_command *cmd, struct its_cmd_desc *desc,
                                                  u8 opcode)
{
	struct its_msi_device *dev = desc->its_event_cmd.dev;

	cmd_type::set(cmd, opcode);
	cmd_devid::set(cmd, dev->device_id);
	cmd_event_id::set(cmd, desc->its_event_cmd.event_id);
	return event_collection(dev, desc->its_event_cmd.event_id);
}

struct its_cpu_collection *its_build_discard_cmd(struct its_unit *its, struct its_command *cmd,
                                                 struct its_cmd_desc *desc)
{
	return build_event_cmd(cmd, desc, GITS_CMD_DISCARD);
}

struct its_cpu_collection *its_build_inv_cmd(struct its_unit *its, struct its_command *cmd,
                                             struct its_cmd_desc *desc)
{
	return build_event_cmd(cmd, desc, GITS_CMD_INV);
}

struct its_cpu_collection *its_build_int_cmd(struct its_unit *its, struct its_command *cmd,
                                             struct its_cmd_desc *desc)
{
	return build_event_cmd(cmd, desc, GITS_CMD_INT);
}

struct its_cpu_collection *its_build_clear_cmd(struct its_unit *its, struct its_command *cmd,
                                               struct its_cmd_desc *desc)
{
	return build_event_cmd(cmd, desc, GITS_CMD_CLEAR);
}

struct its_cpu_collection *its_build_invall_cmd(struct its_unit *its, struct its_command *cmd,
                                                struct its_cmd_desc *desc)
{
	cmd_type::set(cmd, GITS_CMD_INVALL);
	cmd_collection::set(cmd, desc->its_invall_cmd.col->col_id);
	return nullptr;
}

struct gicv4_vpe *its_build_vmapp_cmd(struct its_unit *its, struct its_command *cmd,
                                      struct its_cmd_desc *desc)
{
	struct gicv4_vpe *vpe = desc->its_vmapp_cmd.vpe;

	cmd_type::set(cmd, GITS_CMD_VMAPP);
	cmd_vpe_id::set(cmd, vpe->vpe_id);
	cmd_target::set(cmd, desc->its_vmapp_cmd.col->target_address + its->vlpi_redist_offset);
	cmd_valid::set(cmd, desc->its_vmapp_cmd.valid);
	cmd_vpt_size::set(cmd, its_lpi_id_bits - 1);
	cmd_vpt_addr::set(cmd, page_to_phys(vpe->vpt_page));
	return vpe;
}

struct gicv4_vpe *its_build_vmapti_cmd(struct its_unit *its, struct its_command *cmd,
                                       struct its_cmd_desc *desc)
{
	struct gicv4_vpe *vpe = desc->its_vmapti_cmd.vpe;

	cmd_type::set(cmd, GITS_CMD_VMAPTI);
	cmd_devid::set(cmd, desc->its_vmapti_cmd.dev->device_id);
	cmd_event_id::set(cmd, desc->its_vmapti_cmd.event_id);
	cmd_vpe_id::set(cmd, vpe->vpe_id);
	cmd_virt_id::set(cmd, desc->its_vmapti_cmd.virt_id);
	cmd_db_phys_id::set(cmd, vlpi_doorbell(vpe, desc->its_vmapti_cmd.db_enabled));
	return vpe;
}

struct gicv4_vpe *its_build_vmovi_cmd(struct its_unit *its, struct its_command *cmd,
                                      struct its_cmd_desc *desc)
{
	struct gicv4_vpe *vpe = desc->its_vmovi_cmd.vpe;

	cmd_type::set(cmd, GITS_CMD_VMOVI);
	cmd_devid::set(cmd, desc->its_vmovi_cmd.dev->device_id);
	cmd_event_id::set(cmd, desc->its_vmovi_cmd.event_id);
	cmd_vpe_id::set(cmd, vpe->vpe_id);
	cmd_db_valid::set(cmd, 1);
	cmd_db_phys_id::set(cmd, vlpi_doorbell(vpe, desc->its_vmovi_cmd.db_enabled));
	return vpe;
}

struct gicv4_vpe *its_build_vmovp_cmd(struct its_unit *its, struct its_command *cmd,
                                      struct its_cmd_desc *desc)
{
	struct gicv4_vpe *vpe = desc->its_vmovp_cmd.vpe;

	cmd_type::set(cmd, GITS_CMD_VMOVP);
	cmd_seq_num::set(cmd, desc->its_vmovp_cmd.seq_num);
	cmd_its_list::set(cmd, desc->its_vmovp_cmd.its_list);
	cmd_vpe_id::set(cmd, vpe->vpe_id);
	cmd_target::set(cmd, desc->its_vmovp_cmd.col->target_address + its->vlpi_redist_offset);
	return vpe;
}

struct gicv4_vpe *its_build_vinvall_cmd(struct its_unit *its, struct its_command *cmd,
                                        struct its_cmd_desc *desc)
{
	cmd_type::set(cmd, GITS_CMD_VINVALL);
	cmd_vpe_id::set(cmd, desc->its_vinvall_cmd.vpe->vpe_id);
	return desc->its_vinvall_cmd.vpe;
}

// --- The queue ----------------------------------------------------------------------

// The next free slot, zeroed, with the write pointer moved past it; none
// when the ITS does not drain the queue within about a second. One slot
// always stays empty: a full ring would look empty to the ITS.
struct its_command *its_allocate_entry(struct its_unit *its)
{
	for (long attempts = 1000000; ; ) {
		u64 widx = its->cmd_write - its->cmd_base;
		u64 ridx = readq_relaxed((char *)its->base + GITS_CREADR) / sizeof(struct its_command);
		if ((widx + 1) % ITS_CMD_QUEUE_NR_ENTRIES != ridx)
			break;
		if (!--attempts) {
			pr_err_ratelimited("ITS queue not draining\n");
			return nullptr;
		}
		cpu_relax();
		udelay(1);
	}

	struct its_command *cmd = its->cmd_write++;
	if (its->cmd_write == its->cmd_base + ITS_CMD_QUEUE_NR_ENTRIES)
		its->cmd_write = its->cmd_base;
	memset(cmd, 0, sizeof(*cmd));
	return cmd;
}

// Waits until the ITS has read past [from, to) (byte offsets; to below from
// means the range wraps round the end of the ring): 0, or -1 after about a
// second.
int its_wait_for_range_completion(struct its_unit *its, u64 from, u64 to)
{
	u64 rd_idx = 0;
	for (long count = 1000000; count; count--) {
		rd_idx = readq_relaxed((char *)its->base + GITS_CREADR);
		if (from < to && rd_idx >= to)
			return 0;
		if (from >= to && rd_idx >= to && rd_idx < from)
			return 0;
		cpu_relax();
		udelay(1);
	}
	pr_err_ratelimited("ITS queue timeout (%llu %llu %llu)\n", (unsigned long long)from,
	                   (unsigned long long)to, (unsigned long long)rd_idx);
	return -1;
}

void its_send_single_command(struct its_unit *its, its_cmd_builder_t builder, struct its_cmd_desc *desc)
{
	its_send<struct its_cpu_collection>(its, builder, desc, its_encode_sync, (const void *)builder);
}

void its_send_single_vcommand(struct its_unit *its, its_cmd_vbuilder_t builder, struct its_cmd_desc *desc)
{
	its_send<struct gicv4_vpe>(its, builder, desc, its_encode_vsync, (const void *)builder);
}

// --- Typed sends ----------------------------------------------------------------------

void its_send_mapd(struct its_msi_device *dev, bool valid)
{
	struct its_cmd_desc desc = {};
	desc.its_mapd_cmd.dev = dev;
	desc.its_mapd_cmd.valid = valid;
	its_send_single_command(dev->its, its_build_mapd_cmd, &desc);
}

void its_send_mapc(struct its_unit *its, struct its_cpu_collection *col, bool valid)
{
	struct its_cmd_desc desc = {};
	desc.its_mapc_cmd.col = col;
	desc.its_mapc_cmd.valid = valid;
	its_send_single_command(its, its_build_mapc_cmd, &desc);
}

void its_send_mapti(struct its_msi_device *dev, u32 lpi, u32 event)
{
	struct its_cmd_desc desc = {};
	desc.its_mapti_cmd.dev = dev;
	desc.its_mapti_cmd.phys_id = lpi;
	desc.its_mapti_cmd.event_id = event;
	its_send_single_command(dev->its, its_build_mapti_cmd, &desc);
}

void its_send_movi(struct its_msi_device *dev, struct its_cpu_collection *col, u32 event)
{
	struct its_cmd_desc desc = {};
	desc.its_movi_cmd.dev = dev;
	desc.its_movi_cmd.col = col;
	desc.its_movi_cmd.event_id = event;
	its_send_single_command(dev->its, its_build_movi_cmd, &desc);
}

static void its_send_event_cmd(struct its_msi_device *dev, u32 event, its_cmd_builder_t builder)
{
	struct its_cmd_desc desc = {};
	desc.its_event_cmd.dev = dev;
	desc.its_event_cmd.event_id = event;
	its_send_single_command(dev->its, builder, &desc);
}

void its_send_discard(struct its_msi_device *dev, u32 event)
{
	its_send_event_cmd(dev, event, its_build_discard_cmd);
}

void its_send_inv(struct its_msi_device *dev, u32 event)
{
	its_send_event_cmd(dev, event, its_build_inv_cmd);
}

void its_send_int(struct its_msi_device *dev, u32 event)
{
	its_send_event_cmd(dev, event, its_build_int_cmd);
}

void its_send_clear(struct its_msi_device *dev, u32 event)
{
	its_send_event_cmd(dev, event, its_build_clear_cmd);
}

void its_send_invall(struct its_unit *its, struct its_cpu_collection *col)
{
	struct its_cmd_desc desc = {};
	desc.its_invall_cmd.col = col;
	its_send_single_command(its, its_build_invall_cmd, &desc);
}

void its_send_vmapp(struct its_unit *its, struct gicv4_vpe *vpe, bool valid)
{
	struct its_cmd_desc desc = {};
	desc.its_vmapp_cmd.vpe = vpe;
	desc.its_vmapp_cmd.valid = valid;
	desc.its_vmapp_cmd.col = its->collections + vpe->col_idx;
	its_send_single_vcommand(its, its_build_vmapp_cmd, &desc);
}

void its_send_vmapti(struct its_msi_device *dev, u32 event)
{
	struct gicv4_vlpi_mapping *map = dev->event_map.vlpi_maps + event;
	struct its_cmd_desc desc = {};
	desc.its_vmapti_cmd.vpe = map->vpe;
	desc.its_vmapti_cmd.dev = dev;
	desc.its_vmapti_cmd.virt_id = map->vintid;
	desc.its_vmapti_cmd.event_id = event;
	desc.its_vmapti_cmd.db_enabled = map->db_enabled;
	its_send_single_vcommand(dev->its, its_build_vmapti_cmd, &desc);
}

void its_send_vmovi(struct its_msi_device *dev, u32 event)
{
	struct gicv4_vlpi_mapping *map = dev->event_map.vlpi_maps + event;
	struct its_cmd_desc desc = {};
	desc.its_vmovi_cmd.vpe = map->vpe;
	desc.its_vmovi_cmd.dev = dev;
	desc.its_vmovi_cmd.event_id = event;
	desc.its_vmovi_cmd.db_enabled = map->db_enabled;
	its_send_single_vcommand(dev->its, its_build_vmovi_cmd, &desc);
}

void its_send_vmovp(struct its_unit *its, struct gicv4_vpe *vpe, u16 seq_num, u16 its_list,
                    struct its_cpu_collection *col)
{
	struct its_cmd_desc desc = {};
	desc.its_vmovp_cmd.vpe = vpe;
	desc.its_vmovp_cmd.seq_num = seq_num;
	desc.its_vmovp_cmd.its_list = its_list;
	desc.its_vmovp_cmd.col = col;
	its_send_single_vcommand(its, its_build_vmovp_cmd, &desc);
}

void its_send_vinvall(struct its_unit *its, struct gicv4_vpe *vpe)
{
	struct its_cmd_desc desc = {};
	desc.its_vinvall_cmd.vpe = vpe;
	its_send_single_vcommand(its, its_build_vinvall_cmd, &desc);
}

}
