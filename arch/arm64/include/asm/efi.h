// UEFI on this architecture: the runtime services' own address space, built
// from the memory map, and entering and leaving it around a firmware call.
#pragma once
#include <zorva/efi.h>
#include <zorva/mm_types.h>

// The address-space identifier the EFI address space runs under: the ASID
// allocator keeps it (and its user-half partner) out of every generation.
#define EFI_RUNTIME_ASID 0xfeUL

__BEGIN_C
// The EFI address space (its tables exist once the runtime set-up ran).
extern struct mm_struct efi_mm;

int arm64_efi_create_mapping(struct mm_struct *mm, efi_memory_desc_t *md);
int arm64_efi_set_mapping_permissions(struct mm_struct *mm, efi_memory_desc_t *md);
bool arm64_efi_runtime_enabled(void);
// Early initcall: maps the runtime regions and installs the wrappers.
int arm64_efi_enable_runtime(void);
// Core initcall: the DMI scan.
int arm64_dmi_setup(void);
// The protection a runtime region is mapped with (not-global added).
u64 arm64_efi_region_prot(const efi_memory_desc_t *md);

// Around each firmware call: preemption off and the EFI tables in TTBR0.
void efi_runtime_map_enter(void);
void efi_runtime_map_leave(void);
__END_C
