// The Arm generic timer driver: its probes, the counter frequency, the
// counter read (with any erratum workaround in force), and what it hands
// the hypervisor.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/timecounter.h>

struct dt_node;
struct acpi_table_header;

// The virtual timer's interrupt and the counter's time counter.
struct arch_timer_kvm_info {
	struct timecounter timecounter;
	int virtual_irq;
};

// The per-CPU timer interrupt slots.
enum arch_timer_ppi_nr {
	ARCH_TIMER_PHYS_SECURE_PPI = 0,
	ARCH_TIMER_PHYS_NONSECURE_PPI = 1,
	ARCH_TIMER_VIRT_PPI = 2,
	ARCH_TIMER_HYP_PPI = 3,
	ARCH_TIMER_MAX_TIMER_PPI = 4,
};

// A memory-mapped timer: a control frame (CNTCTLBase) and up to eight timer
// frames, each with its physical and virtual interrupts (0: none).
#define ARCH_TIMER_MEM_MAX_FRAMES 8

struct arch_timer_mem_frame {
	bool valid;
	phys_addr_t cntbase;
	size_t size;
	int phys_irq;
	int virt_irq;
};

struct arch_timer_mem {
	phys_addr_t cntctlbase;
	size_t size;
	struct arch_timer_mem_frame frame[ARCH_TIMER_MEM_MAX_FRAMES];
};

__BEGIN_C
// Device-tree probes ("arm,armv8-timer" / "arm,armv7-timer" and
// "arm,armv7-timer-mem") and the ACPI "GTDT" probe: 0 or a negative error.
int arch_timer_dt_init(struct dt_node *np);
int arch_timer_mem_dt_init(struct dt_node *np);
int arch_timer_gtdt_init(struct acpi_table_header *table);
// The counter frequency in Hz; 0 when unknown.
u32 arch_timer_frequency_get(void);
struct arch_timer_kvm_info *arch_timer_kvm_info_get(void);
// The system counter, through the erratum workaround when one is in force.
u64 arch_timer_counter_read(void);
__END_C
