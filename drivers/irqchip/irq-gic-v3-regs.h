// Register layout of the GICv3/GICv4 distributor, redistributors and ITS:
// the offsets and fields the drivers use, nothing more. Offsets are bytes
// from the frame's mapped base.
#pragma once

#include <zorva/kernel.h>

// Distributor (the SGI frame of a redistributor reuses the same layout for
// interrupt IDs 0-31).
#define GICD_CTLR 0x0000
#define GICD_TYPER 0x0004
#define GICD_IIDR 0x0008
#define GICD_IGROUPR 0x0080
#define GICD_ISENABLER 0x0100
#define GICD_ICENABLER 0x0180
#define GICD_ISPENDR 0x0200
#define GICD_ICPENDR 0x0280
#define GICD_ISACTIVER 0x0300
#define GICD_ICACTIVER 0x0380
#define GICD_IPRIORITYR 0x0400
#define GICD_ICFGR 0x0C00
#define GICD_IROUTER 0x6000
#define GICD_PIDR2 0xFFE8

#define GICD_CTLR_RWP BIT(31)
#define GICD_CTLR_DS BIT(6)
#define GICD_CTLR_ARE_NS BIT(4)
#define GICD_CTLR_ENABLE_G1A BIT(1)
#define GICD_CTLR_ENABLE_G1 BIT(0)

#define GICD_TYPER_ID_BITS(t) ((((t) >> 19) & 0x1f) + 1)
#define GICD_TYPER_NUM_LPIS(t) ((((t) >> 11) & 0x1f) + 1)
#define GICD_TYPER_LPIS BIT(17)
#define GICD_TYPER_RSS BIT(26)
// Interrupt lines the distributor implements: 32 per ITLinesNumber step, the
// last four IDs of the top step (1020-1023) being special.
#define GICD_TYPER_IRQS(t) min_t(u32, (((t) & 0x1f) + 1) * 32, 1020)

#define GIC_PIDR2_ARCH(v) (((v) >> 4) & 0xf)

// Redistributor RD frame.
#define GICR_CTLR 0x0000
#define GICR_TYPER 0x0008
#define GICR_WAKER 0x0014
#define GICR_SETLPIR 0x0040
#define GICR_CLRLPIR 0x0048
#define GICR_PROPBASER 0x0070
#define GICR_PENDBASER 0x0078
#define GICR_PIDR2 GICD_PIDR2

#define GICR_CTLR_ENABLE_LPIS BIT(0)
#define GICR_CTLR_RWP BIT(31)
#define GICR_TYPER_PLPIS BIT(0)
#define GICR_TYPER_VLPIS BIT(1)
#define GICR_TYPER_DIRECT_LPI BIT(3)
#define GICR_TYPER_LAST BIT(4)
#define GICR_TYPER_AFFINITY(t) ((u32)((t) >> 32))
#define GICR_TYPER_PROC_NUM(t) (((t) >> 8) & 0xffff)
#define GICR_WAKER_PROCESSOR_SLEEP BIT(1)
#define GICR_WAKER_CHILDREN_ASLEEP BIT(2)

// Shareability [11:10] and inner cacheability [9:7] of the LPI table
// base registers.
#define GICR_BASER_SHAREABILITY_MASK (3UL << 10)
#define GICR_BASER_INNER_SHAREABLE (1UL << 10)
#define GICR_BASER_CACHE_RAWAWB (7UL << 7)
#define GICR_BASER_CACHE_NC (1UL << 7)

// Frames of one redistributor: RD and SGI, then the VLPI and a reserved
// frame on GICv4.
#define GICR_SGI_OFFSET SZ_64K
#define GICR_FRAMES_V3 (2 * SZ_64K)
#define GICR_FRAMES_V4 (4 * SZ_64K)

// ITS.
#define GITS_CTLR 0x0000
#define GITS_IIDR 0x0004
#define GITS_TYPER 0x0008
#define GITS_CBASER 0x0080
#define GITS_CWRITER 0x0088
#define GITS_CREADR 0x0090
#define GITS_BASER 0x0100
#define GITS_PIDR2 GICD_PIDR2
#define GITS_TRANSLATER 0x10040

#define GITS_CTLR_ENABLE BIT(0)
#define GITS_CTLR_IMDE BIT(1)
#define GITS_CTLR_ITS_NUMBER_SHIFT 4
#define GITS_CTLR_ITS_NUMBER (0xfUL << GITS_CTLR_ITS_NUMBER_SHIFT)
#define GITS_CTLR_QUIESCENT BIT(31)

#define GITS_TYPER_VLPIS BIT(1)
#define GITS_TYPER_ITT_ENTRY_SIZE(t) ((((t) >> 4) & 0x1f) + 1)
#define GITS_TYPER_DEVBITS(t) ((((t) >> 13) & 0x1f) + 1)
#define GITS_TYPER_PTA BIT(19)
#define GITS_TYPER_VMOVP BIT(37)

#define GITS_CBASER_VALID BIT(63)
// Inner cacheability [61:59], shareability [11:10], size [7:0] in 4 KiB pages - 1.
#define GITS_BASER_CACHE_SHIFT 59
#define GITS_BASER_CACHE_MASK (7UL << GITS_BASER_CACHE_SHIFT)
#define GITS_BASER_CACHE_RAWAWB (7UL << GITS_BASER_CACHE_SHIFT)
#define GITS_BASER_CACHE_NC (1UL << GITS_BASER_CACHE_SHIFT)
#define GITS_BASER_SHAREABILITY_SHIFT 10
#define GITS_BASER_SHAREABILITY_MASK (3UL << GITS_BASER_SHAREABILITY_SHIFT)
#define GITS_BASER_INNER_SHAREABLE (1UL << GITS_BASER_SHAREABILITY_SHIFT)

#define GITS_BASER_NR_REGS 8
#define GITS_BASER_VALID BIT(63)
#define GITS_BASER_INDIRECT BIT(62)
#define GITS_BASER_TYPE_SHIFT 56
#define GITS_BASER_TYPE(r) (((r) >> GITS_BASER_TYPE_SHIFT) & 7)
#define GITS_BASER_ENTRY_SIZE_SHIFT 48
#define GITS_BASER_ENTRY_SIZE(r) ((((r) >> GITS_BASER_ENTRY_SIZE_SHIFT) & 0x1f) + 1)
#define GITS_BASER_PAGE_SIZE_SHIFT 8
#define GITS_BASER_PAGE_SIZE_MASK (3UL << GITS_BASER_PAGE_SIZE_SHIFT)
#define GITS_BASER_PAGES_MAX 256
#define GITS_BASER_TYPE_NONE 0
#define GITS_BASER_TYPE_DEVICE 1
#define GITS_BASER_TYPE_VCPU 2
#define GITS_BASER_TYPE_COLLECTION 4

// LPI configuration byte: enabled, group 1, priority 0xa0.
#define LPI_PROP_ENABLED BIT(0)
#define LPI_PROP_GROUP1 BIT(1)
#define LPI_PROP_DEFAULT_PRIO 0xa0
#define LPI_PROP_DEFAULT (LPI_PROP_DEFAULT_PRIO | LPI_PROP_GROUP1)

// The first LPI interrupt ID.
#define GIC_LPI_BASE 8192

// Interrupt IDs with special meaning.
#define GIC_ID_SPURIOUS 1023
