// UEFI Common Platform Error Records inside ACPI generic error status
// blocks: their layouts (UEFI and ACPI standards, little endian), the checks
// of a block, record identifiers, and the log rendering of a block.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/efi.h>

#define CPER_SEV_RECOVERABLE 0
#define CPER_SEV_FATAL 1
#define CPER_SEV_CORRECTED 2
#define CPER_SEV_INFORMATIONAL 3

// Generic error status block (20 bytes) and data entry header.
struct acpi_hest_generic_status {
	u32 block_status;
	u32 raw_data_offset;
	u32 raw_data_length;
	u32 data_length;
	u32 error_severity;
} __packed;

struct acpi_hest_generic_data {
	u8 section_type[16];
	u32 error_severity;
	u16 revision;
	u8 validation_bits;
	u8 flags;
	u32 error_data_length;
	u8 fru_id[16];
	u8 fru_text[20];
} __packed;
static_assert(sizeof(struct acpi_hest_generic_data) == 64);

struct acpi_hest_generic_data_v300 {
	struct acpi_hest_generic_data hdr;
	u64 time_stamp;
} __packed;

#define ACPI_HEST_GEN_VALID_FRU_ID 0x1
#define ACPI_HEST_GEN_VALID_FRU_STRING 0x2
#define ACPI_HEST_GEN_VALID_TIMESTAMP 0x4

#define CPER_SEC_PROC_GENERIC                                                              \
	EFI_GUID(0x9876ccad, 0x47b4, 0x4bdb, 0xb6, 0x5e, 0x16, 0xf1, 0x93, 0xc4, 0xf3, 0xdb)
#define CPER_SEC_PLATFORM_MEM                                                              \
	EFI_GUID(0xa5bc1114, 0x6f64, 0x4ede, 0xb8, 0x63, 0x3e, 0x83, 0xed, 0x7c, 0x83, 0xb1)
#define CPER_SEC_PCIE                                                                      \
	EFI_GUID(0xd995e954, 0xbbc1, 0x430f, 0xad, 0x91, 0xb4, 0x4d, 0xcb, 0x3c, 0x6f, 0x35)
#define CPER_SEC_PROC_ARM                                                                  \
	EFI_GUID(0xe19e3d16, 0xbc11, 0x11e4, 0x9c, 0xaa, 0xc2, 0x05, 0x1d, 0x5d, 0x46, 0xb0)

struct cper_sec_proc_generic {
	u64 validation_bits;
	u8 proc_type;
	u8 proc_isa;
	u8 proc_error_type;
	u8 operation;
	u8 flags;
	u8 level;
	u16 reserved;
	u64 cpu_version;
	char cpu_brand[128];
	u64 proc_id;
	u64 target_addr;
	u64 requestor_id;
	u64 responder_id;
	u64 ip;
} __packed;
static_assert(sizeof(struct cper_sec_proc_generic) == 192);

// The older memory section ends after error_type (73 bytes).
struct cper_sec_mem_err {
	u64 validation_bits;
	u64 error_status;
	u64 physical_addr;
	u64 physical_addr_mask;
	u16 node;
	u16 card;
	u16 module;
	u16 bank;
	u16 device;
	u16 row;
	u16 column;
	u16 bit_pos;
	u64 requestor_id;
	u64 responder_id;
	u64 target_id;
	u8 error_type;
	u8 reserved;
	u16 rank;
	u16 mem_array_handle;
	u16 mem_dev_handle;
} __packed;
#define CPER_MEM_ERR_OLD_SIZE 73

#define CPER_MEM_VALID_ERROR_STATUS 0x0001
#define CPER_MEM_VALID_PA 0x0002
#define CPER_MEM_VALID_PA_MASK 0x0004
#define CPER_MEM_VALID_NODE 0x0008
#define CPER_MEM_VALID_CARD 0x0010
#define CPER_MEM_VALID_MODULE 0x0020
#define CPER_MEM_VALID_BANK 0x0040
#define CPER_MEM_VALID_DEVICE 0x0080
#define CPER_MEM_VALID_ROW 0x0100
#define CPER_MEM_VALID_COLUMN 0x0200
#define CPER_MEM_VALID_BIT_POSITION 0x0400
#define CPER_MEM_VALID_REQUESTOR_ID 0x0800
#define CPER_MEM_VALID_RESPONDER_ID 0x1000
#define CPER_MEM_VALID_TARGET_ID 0x2000
#define CPER_MEM_VALID_ERROR_TYPE 0x4000
#define CPER_MEM_VALID_RANK_NUMBER 0x8000
#define CPER_MEM_VALID_CARD_HANDLE 0x10000
#define CPER_MEM_VALID_MODULE_HANDLE 0x20000

struct cper_mem_err_compact {
	u64 validation_bits;
	u16 node;
	u16 card;
	u16 module;
	u16 bank;
	u16 device;
	u16 row;
	u16 column;
	u16 bit_pos;
	u64 requestor_id;
	u64 responder_id;
	u64 target_id;
	u16 rank;
	u16 mem_array_handle;
	u16 mem_dev_handle;
};

struct cper_sec_pcie {
	u64 validation_bits;
	u32 port_type;
	struct {
		u8 minor;
		u8 major;
		u8 reserved[2];
	} __packed version;
	u16 command;
	u16 status;
	u32 reserved;
	struct {
		u16 vendor_id;
		u16 device_id;
		u8 class_code[3];
		u8 function;
		u8 device;
		u16 segment;
		u8 bus;
		u8 secondary_bus;
		u16 slot;
		u8 reserved;
	} __packed device_id;
	struct {
		u32 lower;
		u32 upper;
	} __packed serial_number;
	struct {
		u16 secondary_status;
		u16 control;
	} __packed bridge;
	u8 capability[60];
	u8 aer_info[96];
} __packed;
static_assert(sizeof(struct cper_sec_pcie) == 208);

struct cper_sec_proc_arm {
	u32 validation_bits;
	u16 err_info_num;
	u16 context_info_num;
	u32 section_length;
	u8 affinity_level;
	u8 reserved[3];
	u64 mpidr;
	u64 midr;
	u32 running_state;
	u32 psci_state;
} __packed;
static_assert(sizeof(struct cper_sec_proc_arm) == 40);

struct cper_arm_err_info {
	u8 version;
	u8 length;
	u16 validation_bits;
	u8 type;
	u16 multiple_error;
	u8 flags;
	u64 error_info;
	u64 virt_fault_addr;
	u64 physical_fault_addr;
} __packed;
static_assert(sizeof(struct cper_arm_err_info) == 32);

struct cper_arm_ctx_info {
	u16 version;
	u16 type;
	u32 size;
} __packed;

__BEGIN_C
const char *cper_severity_str(unsigned int severity);
const char *cper_mem_err_type_str(unsigned int etype);
int cper_estatus_check_header(const struct acpi_hest_generic_status *estatus);
int cper_estatus_check(const struct acpi_hest_generic_status *estatus);
u64 cper_next_record_id(void);
void cper_estatus_print(const char *pfx, const struct acpi_hest_generic_status *estatus);
// The location and DIMM texts of a memory error (one shared buffer; the
// result is the text's length, 0 when there is nothing to say).
int cper_mem_err_location(struct cper_mem_err_compact *mem, char *msg);
int cper_dimm_err_location(struct cper_mem_err_compact *mem, char *msg);
void cper_mem_err_pack(const struct cper_sec_mem_err *mem, struct cper_mem_err_compact *cmem);
void cper_print_proc_arm(const char *pfx, const struct cper_sec_proc_arm *proc);
void cper_print_bits(const char *prefix, unsigned int bits, const char *const strs[],
                     unsigned int strs_size);
__END_C
