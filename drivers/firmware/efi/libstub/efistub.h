// The boot stub's view of the firmware: the boot-services table and the
// protocols it uses (UEFI layouts), and the stub's own helpers. Everything
// here runs under the firmware, at the address the firmware loaded the image,
// before the kernel proper: it may address memory only PC-relatively (no
// tables of pointers, no constructors) and calls nothing of the kernel but
// the string routines and libfdt.
#pragma once
#include <zorva/efi.h>

// The boot-services table, in UEFI order (unused slots as plain pointers).
struct efi_boot_services {
	efi_table_hdr_t hdr;
	void *raise_tpl;
	void *restore_tpl;
	efi_status_t (*allocate_pages)(int type, int mem_type, unsigned long pages, efi_physical_addr_t *addr);
	efi_status_t (*free_pages)(efi_physical_addr_t addr, unsigned long pages);
	efi_status_t (*get_memory_map)(unsigned long *size, efi_memory_desc_t *map, unsigned long *key,
	                               unsigned long *desc_size, u32 *desc_ver);
	efi_status_t (*allocate_pool)(int pool_type, unsigned long size, void **buffer);
	efi_status_t (*free_pool)(void *buffer);
	void *create_event;
	void *set_timer;
	void *wait_for_event;
	void *signal_event;
	void *close_event;
	void *check_event;
	void *install_protocol_interface;
	void *reinstall_protocol_interface;
	void *uninstall_protocol_interface;
	efi_status_t (*handle_protocol)(efi_handle_t handle, efi_guid_t *guid, void **iface);
	void *reserved;
	void *register_protocol_notify;
	efi_status_t (*locate_handle)(int search_type, efi_guid_t *guid, void *key, unsigned long *size,
	                              efi_handle_t *buffer);
	void *locate_device_path;
	efi_status_t (*install_configuration_table)(efi_guid_t *guid, void *table);
	void *load_image;
	void *start_image;
	void *exit;
	void *unload_image;
	efi_status_t (*exit_boot_services)(efi_handle_t handle, unsigned long key);
	void *get_next_monotonic_count;
	void *stall;
	void *set_watchdog_timer;
	void *connect_controller;
	void *disconnect_controller;
	void *open_protocol;
	void *close_protocol;
	void *open_protocol_information;
	void *protocols_per_handle;
	void *locate_handle_buffer;
	efi_status_t (*locate_protocol)(efi_guid_t *guid, void *registration, void **iface);
};

// Allocation kinds of allocate_pages.
#define EFI_ALLOCATE_ANY_PAGES 0
#define EFI_ALLOCATE_MAX_ADDRESS 1
#define EFI_ALLOCATE_ADDRESS 2
#define EFI_LOCATE_BY_PROTOCOL 2

struct efi_simple_text_output_protocol {
	void *reset;
	efi_status_t (*output_string)(struct efi_simple_text_output_protocol *self, efi_char16_t *str);
};

struct efi_loaded_image {
	u32 revision;
	efi_handle_t parent_handle;
	efi_system_table_t *system_table;
	efi_handle_t device_handle;
	void *file_path;
	void *reserved;
	u32 load_options_size;
	void *load_options;
	void *image_base;
	u64 image_size;
	unsigned int image_code_type;
	unsigned int image_data_type;
	void *unload;
};

struct efi_file_protocol {
	u64 revision;
	efi_status_t (*open)(struct efi_file_protocol *self, struct efi_file_protocol **handle,
	                     efi_char16_t *name, u64 mode, u64 attributes);
	efi_status_t (*close)(struct efi_file_protocol *self);
	void *delete_;
	efi_status_t (*read)(struct efi_file_protocol *self, unsigned long *size, void *buffer);
	void *write;
	void *get_position;
	void *set_position;
	efi_status_t (*get_info)(struct efi_file_protocol *self, efi_guid_t *type, unsigned long *size,
	                         void *buffer);
};

struct efi_simple_file_system_protocol {
	u64 revision;
	efi_status_t (*open_volume)(struct efi_simple_file_system_protocol *self,
	                            struct efi_file_protocol **root);
};

struct efi_file_info {
	u64 size;
	u64 file_size;
	u64 phys_size;
	efi_time_t create_time;
	efi_time_t last_access_time;
	efi_time_t modification_time;
	u64 attribute;
	efi_char16_t filename[];
};

#define EFI_FILE_MODE_READ 0x1ULL

struct efi_pixel_bitmask {
	u32 red_mask, green_mask, blue_mask, reserved_mask;
};

struct efi_graphics_output_mode_info {
	u32 version;
	u32 horizontal_resolution;
	u32 vertical_resolution;
	int pixel_format;
	struct efi_pixel_bitmask pixel_information;
	u32 pixels_per_scan_line;
};

struct efi_graphics_output_protocol_mode {
	u32 max_mode;
	u32 mode;
	struct efi_graphics_output_mode_info *info;
	unsigned long size_of_info;
	u64 frame_buffer_base;
	unsigned long frame_buffer_size;
};

struct efi_graphics_output_protocol {
	void *query_mode;
	void *set_mode;
	void *blt;
	struct efi_graphics_output_protocol_mode *mode;
};

#define PIXEL_RGB_RESERVED_8BIT_PER_COLOR 0
#define PIXEL_BGR_RESERVED_8BIT_PER_COLOR 1
#define PIXEL_BIT_MASK 2
#define PIXEL_BLT_ONLY 3

struct efi_rng_protocol {
	void *get_info;
	efi_status_t (*get_rng)(struct efi_rng_protocol *self, efi_guid_t *algorithm, unsigned long size,
	                        u8 *out);
};

#define LOADED_IMAGE_PROTOCOL_GUID                                                         \
	EFI_GUID(0x5b1b31a1, 0x9562, 0x11d2, 0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b)
#define EFI_FILE_SYSTEM_GUID                                                               \
	EFI_GUID(0x964e5b22, 0x6459, 0x11d2, 0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b)
#define EFI_FILE_INFO_ID                                                                   \
	EFI_GUID(0x09576e92, 0x6d3f, 0x11d2, 0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b)
#define EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID                                                  \
	EFI_GUID(0x9042a9de, 0x23dc, 0x4a38, 0x96, 0xfb, 0x7a, 0xde, 0xd0, 0x80, 0x51, 0x6a)
#define EFI_CONSOLE_OUT_DEVICE_GUID                                                        \
	EFI_GUID(0xd3b36f2c, 0xd551, 0x11d4, 0x9a, 0x46, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d)
#define EFI_RNG_PROTOCOL_GUID                                                              \
	EFI_GUID(0x3152bca5, 0xeade, 0x433d, 0x86, 0x2e, 0xc0, 0x1c, 0xdc, 0x29, 0x1f, 0x44)
#define EFI_RNG_ALGORITHM_RAW                                                              \
	EFI_GUID(0xe43176d7, 0xb6e8, 0x4827, 0xb7, 0x84, 0x7f, 0xfd, 0xc4, 0xb6, 0x85, 0x61)
#define MOK_VARIABLE_GUID                                                                  \
	EFI_GUID(0x605dab50, 0xe046, 0x4300, 0xab, 0xb6, 0x3d, 0xd8, 0x10, 0xdd, 0x8b, 0x23)

// What the stub's memory-map reader fills.
struct stub_memmap_request {
	efi_memory_desc_t **map;
	unsigned long *map_size;
	unsigned long *desc_size;
	u32 *desc_ver;
	unsigned long *key_ptr;
	unsigned long *buff_size;
};

// A file loaded by the stub.
struct stub_file {
	struct efi_file_protocol *handle;
	u64 size;
};

#define EFI_ALLOC_ALIGN 0x10000UL
#define EFI_FDT_ALIGN 0x200000UL
#define MAX_FDT_SIZE 0x200000UL
#define EFI_KIMG_ALIGN 0x200000UL
#define TEXT_OFFSET_STUB 0x80000UL
#define EFI_RT_VIRTUAL_BASE 0x20000000UL
#define STUB_MAX_FILENAME 256
#define EFI_MMAP_NR_SLACK_SLOTS 8
#define EFI_DESC_BYTES 40
#define STUB_FAIL (~0UL)

// State shared by the stub's files (one instance, set by stub_main).
struct stub_ctx {
	efi_handle_t image;
	efi_system_table_t *sys_table;
	struct efi_boot_services *bs;
	bool quiet;
	bool nochunk;
	bool nokaslr;
};

__BEGIN_C
extern struct stub_ctx stub;

unsigned long stub_main(efi_handle_t image, efi_system_table_t *sys_table, unsigned long *image_addr);

// Messages through the firmware console ("\n" written as "\r\n").
void stub_puts(const char *str);
void stub_info(const char *str);
void stub_err(const char *str);

efi_status_t stub_get_memory_map(struct stub_memmap_request *req);
efi_status_t stub_high_alloc(unsigned long size, unsigned long align, unsigned long *addr,
                             unsigned long max);
efi_status_t stub_low_alloc(unsigned long size, unsigned long align, unsigned long *addr);
void stub_free(unsigned long size, unsigned long addr);
efi_status_t stub_get_dram_base(unsigned long *base);
char *stub_convert_cmdline(struct efi_loaded_image *image, int *cmd_line_len);
void stub_parse_options(const char *cmdline);
efi_status_t stub_load_option_files(struct efi_loaded_image *image, const char *cmdline,
                                    const char *option, unsigned long max_addr,
                                    unsigned long *load_addr, unsigned long *load_size);
efi_status_t stub_finish_fdt_and_exit(void *handle, unsigned long *new_fdt_addr, unsigned long max_addr,
                                      void *fdt_addr, unsigned long fdt_size, char *cmdline,
                                      unsigned long initrd_addr, unsigned long initrd_size);
// Sorts 40-byte-or-larger descriptors by physical start (heap sort).
void stub_sort_memmap(void *base, int num, unsigned long size);
// Assigns runtime virtual addresses; returns the number of runtime
// descriptors copied to `runtime_map`.
int stub_get_virtmap(efi_memory_desc_t *memory_map, unsigned long map_size, unsigned long desc_size,
                     efi_memory_desc_t *runtime_map);
void *stub_get_fdt_config_table(unsigned long *size);
struct screen_info *stub_alloc_screen_info(void);
void stub_free_screen_info(struct screen_info *si);
void stub_random_seed(void);
__END_C
