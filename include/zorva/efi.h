// UEFI: the firmware's tables, memory map and runtime services as the kernel
// uses them. The layouts are the firmware's own (little endian, the
// AArch64 calling convention for every firmware call); the `efi` record holds
// what the boot found and the runtime-service slots everything else calls.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>

struct mm_struct;
struct kobject;
struct kset;

typedef u64 efi_status_t;
typedef u8 efi_bool_t;
typedef u16 efi_char16_t;
typedef u64 efi_physical_addr_t;
typedef void *efi_handle_t;

// A GUID as the firmware stores it: the first three fields little-endian.
typedef struct {
	u8 b[16];
} efi_guid_t;

#define EFI_GUID(a, b, c, d0, d1, d2, d3, d4, d5, d6, d7)                                 \
	((efi_guid_t){{(a) & 0xff, ((a) >> 8) & 0xff, ((a) >> 16) & 0xff, ((a) >> 24) & 0xff, \
	               (b) & 0xff, ((b) >> 8) & 0xff, (c) & 0xff, ((c) >> 8) & 0xff, (d0), (d1), \
	               (d2), (d3), (d4), (d5), (d6), (d7)}})

static inline bool efi_guidcmp_eq(const efi_guid_t *a, const efi_guid_t *b)
{
	for (int i = 0; i < 16; i++)
		if (a->b[i] != b->b[i])
			return false;
	return true;
}

// Status codes.
#define EFI_SUCCESS 0ULL
#define EFI_ERROR_BIT (1ULL << 63)
#define EFI_LOAD_ERROR (EFI_ERROR_BIT | 1)
#define EFI_INVALID_PARAMETER (EFI_ERROR_BIT | 2)
#define EFI_UNSUPPORTED (EFI_ERROR_BIT | 3)
#define EFI_BAD_BUFFER_SIZE (EFI_ERROR_BIT | 4)
#define EFI_BUFFER_TOO_SMALL (EFI_ERROR_BIT | 5)
#define EFI_NOT_READY (EFI_ERROR_BIT | 6)
#define EFI_DEVICE_ERROR (EFI_ERROR_BIT | 7)
#define EFI_WRITE_PROTECTED (EFI_ERROR_BIT | 8)
#define EFI_OUT_OF_RESOURCES (EFI_ERROR_BIT | 9)
#define EFI_NOT_FOUND (EFI_ERROR_BIT | 14)
#define EFI_ABORTED (EFI_ERROR_BIT | 21)
#define EFI_SECURITY_VIOLATION (EFI_ERROR_BIT | 26)

// Memory types of the memory map.
#define EFI_RESERVED_TYPE 0
#define EFI_LOADER_CODE 1
#define EFI_LOADER_DATA 2
#define EFI_BOOT_SERVICES_CODE 3
#define EFI_BOOT_SERVICES_DATA 4
#define EFI_RUNTIME_SERVICES_CODE 5
#define EFI_RUNTIME_SERVICES_DATA 6
#define EFI_CONVENTIONAL_MEMORY 7
#define EFI_UNUSABLE_MEMORY 8
#define EFI_ACPI_RECLAIM_MEMORY 9
#define EFI_ACPI_MEMORY_NVS 10
#define EFI_MEMORY_MAPPED_IO 11
#define EFI_MEMORY_MAPPED_IO_PORT_SPACE 12
#define EFI_PAL_CODE 13
#define EFI_PERSISTENT_MEMORY 14
#define EFI_MAX_MEMORY_TYPE 15

// Memory attributes.
#define EFI_MEMORY_UC 0x1ULL
#define EFI_MEMORY_WC 0x2ULL
#define EFI_MEMORY_WT 0x4ULL
#define EFI_MEMORY_WB 0x8ULL
#define EFI_MEMORY_UCE 0x10ULL
#define EFI_MEMORY_WP 0x1000ULL
#define EFI_MEMORY_RP 0x2000ULL
#define EFI_MEMORY_XP 0x4000ULL
#define EFI_MEMORY_NV 0x8000ULL
#define EFI_MEMORY_MORE_RELIABLE 0x10000ULL
#define EFI_MEMORY_RO 0x20000ULL
#define EFI_MEMORY_RUNTIME (1ULL << 63)

#define EFI_PAGE_SHIFT 12
#define EFI_PAGE_SIZE (1ULL << EFI_PAGE_SHIFT)

typedef struct {
	u32 type;
	u32 pad;
	u64 phys_addr;
	u64 virt_addr;
	u64 num_pages;
	u64 attribute;
} efi_memory_desc_t;

typedef struct {
	u64 signature;
	u32 revision;
	u32 headersize;
	u32 crc32;
	u32 reserved;
} efi_table_hdr_t;

#define EFI_SYSTEM_TABLE_SIGNATURE 0x5453595320494249ULL
#define EFI_2_00_SYSTEM_TABLE_REVISION 0x20000U

typedef struct {
	efi_guid_t guid;
	u64 table;
} efi_config_table_t;

typedef struct {
	efi_table_hdr_t hdr;
	u64 fw_vendor;
	u32 fw_revision;
	u32 pad;
	u64 con_in_handle;
	u64 con_in;
	u64 con_out_handle;
	u64 con_out;
	u64 stderr_handle;
	u64 stderr_;
	u64 runtime;
	u64 boottime;
	u64 nr_tables;
	u64 tables;
} efi_system_table_t;
static_assert(sizeof(efi_system_table_t) == 120);

typedef struct {
	u16 year;
	u8 month;
	u8 day;
	u8 hour;
	u8 minute;
	u8 second;
	u8 pad1;
	u32 nanosecond;
	s16 timezone;
	u8 daylight;
	u8 pad2;
} efi_time_t;

typedef struct {
	u32 resolution;
	u32 accuracy;
	u8 sets_to_zero;
} efi_time_cap_t;

typedef struct {
	efi_guid_t guid;
	u32 headersize;
	u32 flags;
	u32 imagesize;
} efi_capsule_header_t;

// Reset types.
#define EFI_RESET_COLD 0
#define EFI_RESET_WARM 1
#define EFI_RESET_SHUTDOWN 2

// Variable attributes.
#define EFI_VARIABLE_NON_VOLATILE 0x1U
#define EFI_VARIABLE_BOOTSERVICE_ACCESS 0x2U
#define EFI_VARIABLE_RUNTIME_ACCESS 0x4U
#define EFI_VARIABLE_HARDWARE_ERROR_RECORD 0x8U
#define EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS 0x10U
#define EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS 0x20U
#define EFI_VARIABLE_APPEND_WRITE 0x40U
#define EFI_VARIABLE_MASK 0x7fU

// The firmware's runtime-services table, in UEFI order.
typedef struct {
	efi_table_hdr_t hdr;
	efi_status_t (*get_time)(efi_time_t *, efi_time_cap_t *);
	efi_status_t (*set_time)(efi_time_t *);
	efi_status_t (*get_wakeup_time)(efi_bool_t *, efi_bool_t *, efi_time_t *);
	efi_status_t (*set_wakeup_time)(efi_bool_t, efi_time_t *);
	efi_status_t (*set_virtual_address_map)(unsigned long, unsigned long, u32, efi_memory_desc_t *);
	void *convert_pointer;
	efi_status_t (*get_variable)(efi_char16_t *, efi_guid_t *, u32 *, unsigned long *, void *);
	efi_status_t (*get_next_variable)(unsigned long *, efi_char16_t *, efi_guid_t *);
	efi_status_t (*set_variable)(efi_char16_t *, efi_guid_t *, u32, unsigned long, void *);
	efi_status_t (*get_next_high_mono_count)(u32 *);
	void (*reset_system)(int, efi_status_t, unsigned long, efi_char16_t *);
	efi_status_t (*update_capsule)(efi_capsule_header_t **, unsigned long, unsigned long);
	efi_status_t (*query_capsule_caps)(efi_capsule_header_t **, unsigned long, u64 *, int *);
	efi_status_t (*query_variable_info)(u32, u64 *, u64 *, u64 *);
} efi_runtime_services_t;

// Types of the kernel's service slots.
typedef efi_status_t efi_get_time_t(efi_time_t *tm, efi_time_cap_t *tc);
typedef efi_status_t efi_set_time_t(efi_time_t *tm);
typedef efi_status_t efi_get_wakeup_time_t(efi_bool_t *enabled, efi_bool_t *pending, efi_time_t *tm);
typedef efi_status_t efi_set_wakeup_time_t(efi_bool_t enabled, efi_time_t *tm);
typedef efi_status_t efi_get_variable_t(efi_char16_t *name, efi_guid_t *vendor, u32 *attr,
                                        unsigned long *data_size, void *data);
typedef efi_status_t efi_get_next_variable_t(unsigned long *name_size, efi_char16_t *name,
                                             efi_guid_t *vendor);
typedef efi_status_t efi_set_variable_t(efi_char16_t *name, efi_guid_t *vendor, u32 attr,
                                        unsigned long data_size, void *data);
typedef efi_status_t efi_query_variable_info_t(u32 attr, u64 *storage_space, u64 *remaining_space,
                                               u64 *max_variable_size);
typedef efi_status_t efi_update_capsule_t(efi_capsule_header_t **capsules, unsigned long count,
                                          unsigned long sg_list);
typedef efi_status_t efi_query_capsule_caps_t(efi_capsule_header_t **capsules, unsigned long count,
                                              u64 *max_size, int *reset_type);
typedef efi_status_t efi_get_next_high_mono_count_t(u32 *count);
typedef void efi_reset_system_t(int reset_type, efi_status_t status, unsigned long data_size,
                                efi_char16_t *data);
typedef efi_status_t efi_set_virtual_address_map_t(unsigned long memory_map_size,
                                                   unsigned long descriptor_size,
                                                   u32 descriptor_version,
                                                   efi_memory_desc_t *virtual_map);

// The memory map as the kernel holds it.
struct efi_memory_map {
	phys_addr_t phys_map;
	void *map;
	void *map_end;
	int nr_map;
	unsigned long desc_version;
	unsigned long desc_size;
	bool late;
};

// A map handed over to be mapped.
struct efi_memory_map_data {
	phys_addr_t phys_map;
	unsigned long size;
	unsigned long desc_version;
	unsigned long desc_size;
};

// A range to insert into the map with extra attribute bits.
struct efi_mem_range {
	u64 start; // first byte
	u64 end;   // last byte
	u64 attribute;
};

#define EFI_INVALID_TABLE_ADDR (~0UL)

// Everything the kernel knows of the firmware.
struct efi {
	efi_system_table_t *systab;
	unsigned int runtime_version;
	unsigned long mps;
	unsigned long acpi;
	unsigned long acpi20;
	unsigned long smbios;
	unsigned long smbios3;
	unsigned long sal_systab;
	unsigned long boot_info;
	unsigned long hcdp;
	unsigned long uga;
	unsigned long uv_systab;
	unsigned long fw_vendor;
	unsigned long runtime;
	unsigned long config_table;
	unsigned long esrt;
	unsigned long properties_table;
	unsigned long mem_attr_table;
	unsigned long rng_seed;
	efi_get_time_t *get_time;
	efi_set_time_t *set_time;
	efi_get_wakeup_time_t *get_wakeup_time;
	efi_set_wakeup_time_t *set_wakeup_time;
	efi_get_variable_t *get_variable;
	efi_get_next_variable_t *get_next_variable;
	efi_set_variable_t *set_variable;
	efi_set_variable_t *set_variable_nonblocking;
	efi_query_variable_info_t *query_variable_info;
	efi_query_variable_info_t *query_variable_info_nonblocking;
	efi_update_capsule_t *update_capsule;
	efi_query_capsule_caps_t *query_capsule_caps;
	efi_get_next_high_mono_count_t *get_next_high_mono_count;
	efi_reset_system_t *reset_system;
	efi_set_virtual_address_map_t *set_virtual_address_map;
	struct efi_memory_map memmap;
	unsigned long flags;
};

// Bits of efi.flags, tested with efi_enabled().
#define EFI_BOOT 0
#define EFI_CONFIG_TABLES 2
#define EFI_RUNTIME_SERVICES 3
#define EFI_MEMMAP 4
#define EFI_64BIT 5
#define EFI_PARAVIRT 6
#define EFI_DBG 8
#define EFI_NX_PE_DATA 9
#define EFI_MEM_ATTR 10

// One recognised configuration table: its GUID, display name (may be null)
// and the `efi` field it sets.
typedef struct {
	efi_guid_t guid;
	unsigned long *ptr;
	const char *name;
} efi_config_table_type_t;

// The early boot parameters the boot stub left in the device tree.
struct efi_fdt_params {
	u64 system_table;
	u64 mmap;
	u32 mmap_size;
	u32 desc_size;
	u32 desc_ver;
};

// The memory attributes table's header.
typedef struct {
	u32 version;
	u32 num_entries;
	u32 desc_size;
	u32 reserved;
} efi_memory_attributes_table_t;

typedef int (*efi_memattr_perm_setter)(struct mm_struct *mm, efi_memory_desc_t *md);

// The random-seed table.
struct efi_random_seed {
	u32 size;
	u8 bits[];
};
#define EFI_RANDOM_SEED_SIZE 64U

// The boot display's description (the consoles' screen information).
struct screen_info {
	u8 orig_x, orig_y;
	u16 ext_mem_k;
	u16 orig_video_page;
	u8 orig_video_mode, orig_video_cols;
	u8 flags, unused2;
	u16 orig_video_ega_bx;
	u16 unused3;
	u8 orig_video_lines, orig_video_isVGA;
	u16 orig_video_points;
	u16 lfb_width, lfb_height, lfb_depth;
	u32 lfb_base, lfb_size;
	u16 cl_magic, cl_offset;
	u16 lfb_linelength;
	u8 red_size, red_pos, green_size, green_pos, blue_size, blue_pos, rsvd_size, rsvd_pos;
	u16 vesapm_seg, vesapm_off;
	u16 pages;
	u16 vesa_attributes;
	u32 capabilities;
	u32 ext_lfb_base;
	u8 _reserved[2];
} __packed;
static_assert(sizeof(struct screen_info) == 64);
#define VIDEO_TYPE_EFI 0x70
#define VIDEO_CAPABILITY_64BIT_BASE (1 << 1)

// Well-known GUIDs.
#define EFI_GLOBAL_VARIABLE_GUID                                                           \
	EFI_GUID(0x8be4df61, 0x93ca, 0x11d2, 0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c)
#define ACPI_20_TABLE_GUID                                                                 \
	EFI_GUID(0x8868e871, 0xe4f1, 0x11d3, 0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81)
#define ACPI_TABLE_GUID                                                                    \
	EFI_GUID(0xeb9d2d30, 0x2d88, 0x11d3, 0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d)
#define HCDP_TABLE_GUID                                                                    \
	EFI_GUID(0xf951938d, 0x620b, 0x42ef, 0x82, 0x79, 0xa8, 0x4b, 0x79, 0x61, 0x78, 0x98)
#define MPS_TABLE_GUID                                                                     \
	EFI_GUID(0xeb9d2d2f, 0x2d88, 0x11d3, 0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d)
#define SAL_SYSTEM_TABLE_GUID                                                              \
	EFI_GUID(0xeb9d2d32, 0x2d88, 0x11d3, 0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d)
#define SMBIOS_TABLE_GUID                                                                  \
	EFI_GUID(0xeb9d2d31, 0x2d88, 0x11d3, 0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d)
#define SMBIOS3_TABLE_GUID                                                                 \
	EFI_GUID(0xf2fd1544, 0x9794, 0x4a2c, 0x99, 0x2e, 0xe5, 0xbb, 0xcf, 0x20, 0xe3, 0x94)
#define UGA_IO_PROTOCOL_GUID                                                               \
	EFI_GUID(0x61a4d49e, 0x6f68, 0x4f1b, 0xb9, 0x22, 0xa8, 0x6e, 0xed, 0x0b, 0x07, 0xa2)
#define EFI_SYSTEM_RESOURCE_TABLE_GUID                                                     \
	EFI_GUID(0xb122a263, 0x3661, 0x4f68, 0x99, 0x29, 0x78, 0xf8, 0xb0, 0xd6, 0x21, 0x80)
#define EFI_PROPERTIES_TABLE_GUID                                                          \
	EFI_GUID(0x880aaca3, 0x4adc, 0x4a04, 0x90, 0x79, 0xb7, 0x47, 0x34, 0x08, 0x25, 0xe5)
#define EFI_MEMORY_ATTRIBUTES_TABLE_GUID                                                   \
	EFI_GUID(0xdcfa911d, 0x26eb, 0x469f, 0xa2, 0x20, 0x38, 0xb7, 0xdc, 0x46, 0x12, 0x20)
#define EFI_RANDOM_SEED_TABLE_GUID                                                   \
	EFI_GUID(0x1ce1e5bc, 0x7ceb, 0x42f2, 0x81, 0xe5, 0x8a, 0xad, 0xf1, 0x80, 0xf5, 0x7b)
#define EFI_ARM_SCREEN_INFO_TABLE_GUID                                               \
	EFI_GUID(0xe03fc20a, 0x85dc, 0x406e, 0xb9, 0x0e, 0x4a, 0xb5, 0x02, 0x37, 0x1d, 0x95)
#define DEVICE_TREE_GUID                                                                   \
	EFI_GUID(0xb1b621d5, 0xf19c, 0x41a5, 0x83, 0x0b, 0xd9, 0x15, 0x2c, 0x69, 0xaa, 0xe0)
#define EFI_CERT_TYPE_CRASH_GUID                                                           \
	EFI_GUID(0xcfc8fc79, 0xbe2e, 0x4ddc, 0x97, 0xf0, 0x9f, 0x98, 0xbf, 0xe2, 0x98, 0xa0)

// The variable store's record and operations.
#define EFI_VAR_NAME_LEN 1024

struct efi_variable {
	efi_char16_t VariableName[EFI_VAR_NAME_LEN / sizeof(efi_char16_t)];
	efi_guid_t VendorGuid;
	unsigned long DataSize;
	u8 Data[1024];
	efi_status_t Status;
	u32 Attributes;
} __packed;
static_assert(sizeof(struct efi_variable) == 2084);

struct efivar_entry {
	struct efi_variable var;
	struct list_head list;
	struct kobject *kobj;
	bool scanning;
	bool deleting;
};

typedef efi_status_t efi_query_variable_store_t(u32 attributes, unsigned long size, bool nonblocking);

struct efivar_operations {
	efi_get_variable_t *get_variable;
	efi_get_next_variable_t *get_next_variable;
	efi_set_variable_t *set_variable;
	efi_set_variable_t *set_variable_nonblocking;
	efi_query_variable_store_t *query_variable_store;
};

struct efivars {
	struct kset *kset;
	struct kobject *kobject;
	const struct efivar_operations *ops;
};

__BEGIN_C
extern struct efi efi;

// The core (drivers/firmware/efi/efi.cpp).
void efi_init(void);
bool efi_enabled(int bit);
bool efi_runtime_disabled(void);
bool efi_get_fdt_params(struct efi_fdt_params *params);
int efi_config_init(const efi_config_table_type_t *arch_tables);
int efi_config_parse_tables(void *config_tables, int count, int sz,
                            const efi_config_table_type_t *arch_tables);
int efi_mem_desc_lookup(u64 phys_addr, efi_memory_desc_t *out_md);
u64 efi_mem_desc_end(efi_memory_desc_t *md);
void efi_mem_reserve(phys_addr_t addr, u64 size);
u64 efi_mem_attributes(unsigned long phys_addr);
int efi_mem_type(unsigned long phys_addr);
bool efi_is_table_address(unsigned long phys_addr);
// The physical address of the system table the boot found (0 when none).
phys_addr_t efi_system_table_phys(void);
extern char efivar_ssdt[16];
extern struct screen_info screen_info;

// The memory map (memmap.cpp).
int efi_memmap_init_early(struct efi_memory_map_data *data);
int efi_memmap_init_late(phys_addr_t addr, unsigned long size);
void efi_memmap_unmap(void);
int efi_memmap_install(phys_addr_t addr, unsigned int nr_map);
phys_addr_t efi_memmap_alloc(unsigned int num_entries);
int efi_memmap_split_count(efi_memory_desc_t *md, struct efi_mem_range *range);
void efi_memmap_insert(struct efi_memory_map *old_memmap, void *buf, struct efi_mem_range *mem);
char *efi_md_typeattr_format(char *buf, size_t size, const efi_memory_desc_t *md);
// Walks the descriptors of a map record.
efi_memory_desc_t *efi_memmap_next(const struct efi_memory_map *map, efi_memory_desc_t *md);

// The memory attributes table (memattr.cpp).
extern u32 memattr_table_size;
int efi_memattr_init(void);
int efi_memattr_apply_permissions(struct mm_struct *mm, efi_memattr_perm_setter fn);

// The system resource table (esrt.cpp).
void efi_esrt_init(void);

// The runtime-service wrappers (runtime-wrappers.cpp).
void efi_install_runtime_wrappers(void);
void efi_call_virt_check_flags(unsigned long flags, const char *call);

// The variable store (vars.cpp).
int efivars_register(struct efivars *efivars, const struct efivar_operations *ops,
                     struct kobject *kobject);
int efivars_unregister(struct efivars *efivars);
struct kobject *efivars_kobject(void);
int efivar_init(int (*func)(efi_char16_t *, efi_guid_t, unsigned long, void *), void *data,
                bool duplicates, struct list_head *head);
bool efivar_validate(efi_guid_t vendor, efi_char16_t *var_name, u8 *data, unsigned long data_size);
bool efivar_variable_is_removable(efi_guid_t vendor, const char *var_name, size_t len);
int efivar_entry_add(struct efivar_entry *entry, struct list_head *head);
int efivar_entry_remove(struct efivar_entry *entry);
struct efivar_entry *efivar_entry_find(efi_char16_t *name, efi_guid_t guid, struct list_head *head,
                                       bool remove);
int efivar_entry_size(struct efivar_entry *entry, unsigned long *size);
int __efivar_entry_get(struct efivar_entry *entry, u32 *attributes, unsigned long *size, void *data);
int efivar_entry_get(struct efivar_entry *entry, u32 *attributes, unsigned long *size, void *data);
int efivar_entry_set(struct efivar_entry *entry, u32 attributes, unsigned long size, void *data,
                     struct list_head *head);
int efivar_entry_set_safe(efi_char16_t *name, efi_guid_t vendor, u32 attributes, bool block,
                          unsigned long size, void *data);
int efivar_entry_set_get_size(struct efivar_entry *entry, u32 attributes, unsigned long *size,
                              void *data, bool *set);
int efivar_entry_delete(struct efivar_entry *entry);
int __efivar_entry_delete(struct efivar_entry *entry);
int efivar_entry_iter_begin(void);
void efivar_entry_iter_end(void);
int __efivar_entry_iter(int (*func)(struct efivar_entry *, void *), struct list_head *head,
                        void *data, struct efivar_entry **prev);
int efivar_entry_iter(int (*func)(struct efivar_entry *, void *), struct list_head *head,
                      void *data);
int efi_status_to_err(efi_status_t status);
void efivar_run_worker(void);
struct work_item;
extern struct work_item efivar_work;
extern bool efivar_wq_enabled;

// Resets the machine through the runtime services; returns only when they
// are unusable or the firmware returns.
void efi_reboot(int mode, const char *cmd);
__END_C
