// The ACPI support as the rest of the kernel sees it.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct acpi_table_header;
struct arch_timer_mem;

struct device;

__BEGIN_C
// The interrupt number of a global system interrupt with its trigger
// (IRQ_TYPE_*), or a negative error.
int acpi_register_gsi(struct device *dev, u32 gsi, unsigned int trigger);
// 1 while the machine is described by the device tree (the initial state),
// 0 once ACPI was chosen.
extern int acpi_disabled;
// Replaces firmware tables by ones supplied with the initial RAM disk.
void acpi_table_upgrade(void);

// Maps the instance of the table with the signature and takes a reference;
// 0 (found) or an ACPI status.
u32 acpi_get_table(const char *signature, u32 instance, struct acpi_table_header **out_table);
void acpi_put_table(struct acpi_table_header *table);

// The generic timer description table ("GTDT"): takes the table for the
// calls below and gives its platform-timer count (count may be null); 0 or
// -EINVAL.
int acpi_gtdt_init(struct acpi_table_header *table, int *platform_timer_count);
// The interrupt of a per-CPU timer slot (enum arch_timer_ppi_nr), or 0.
int gtdt_map_timer_ppi(int type);
// Whether the slot's timer stops in deep idle states.
bool gtdt_timer_stops_in_c3(int type);
// The memory-mapped timer blocks into `timer_mem` (one element per platform
// timer) and their count; 0 or a negative error.
int gtdt_timer_mem_init(struct arch_timer_mem *timer_mem, int *timer_count);

// NUMA: parses the SRAT and SLIT, calling the architecture back for the
// CPUs' affinity entries; 0 or a negative error.
int acpi_numa_init(void);
// The node of a proximity domain (allocated on first use), or -1.
int acpi_map_pxm_to_node(int pxm);
// Whether the SRAT is unusable (found bad or switched off), and marking it
// bad.
bool srat_disabled(void);
void bad_srat(void);
__END_C

__BEGIN_C
// The processor-properties table (PPTT): a CPU's topology id at a level
// (0 the thread or core), its physical package, the id of the processor
// node owning one of its cache levels, and its number of cache levels; a
// negative error (-ENOENT without a table).
int find_acpi_cpu_topology(unsigned int cpu, int level);
int find_acpi_cpu_topology_package(unsigned int cpu);
int find_acpi_cpu_cache_topology(unsigned int cpu, int level);
int acpi_find_last_cache_level(unsigned int cpu);
__END_C

__BEGIN_C
void acpi_early_setup(void);
void acpi_subsystem_enable(void);
__END_C
