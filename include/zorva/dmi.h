// DMI (SMBIOS): the machine's identification strings, on-board devices and
// memory devices, found through the UEFI configuration tables and walked once
// at boot; afterwards read-only queries and driver match tables (quirks).
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>

struct kobject;

// Field numbers of dmi_ident (the order is part of the match tables).
enum dmi_field {
	DMI_NONE,
	DMI_BIOS_VENDOR,
	DMI_BIOS_VERSION,
	DMI_BIOS_DATE,
	DMI_SYS_VENDOR,
	DMI_PRODUCT_NAME,
	DMI_PRODUCT_VERSION,
	DMI_PRODUCT_SERIAL,
	DMI_PRODUCT_UUID,
	DMI_PRODUCT_FAMILY,
	DMI_BOARD_VENDOR,
	DMI_BOARD_NAME,
	DMI_BOARD_VERSION,
	DMI_BOARD_SERIAL,
	DMI_BOARD_ASSET_TAG,
	DMI_CHASSIS_VENDOR,
	DMI_CHASSIS_TYPE,
	DMI_CHASSIS_VERSION,
	DMI_CHASSIS_SERIAL,
	DMI_CHASSIS_ASSET_TAG,
	DMI_STRING_MAX,
};

// Device types of dmi_device: 1-127 are SMBIOS on-board device types.
enum dmi_device_type {
	DMI_DEV_TYPE_ANY = 0,
	DMI_DEV_TYPE_IPMI = -1,
	DMI_DEV_TYPE_OEM_STRING = -2,
	DMI_DEV_TYPE_DEV_ONBOARD = -3,
	DMI_DEV_TYPE_DEV_SLOT = -4,
};

struct dmi_header {
	u8 type;
	u8 length;
	u16 handle;
} __packed;

struct dmi_device {
	struct list_head list;
	int type;
	const char *name;
	void *device_data;
};

struct dmi_dev_onboard {
	struct dmi_device dev;
	int instance;
	int segment;
	int bus;
	int devfn;
};

struct dmi_strmatch {
	unsigned char slot : 7;
	unsigned char exact_match : 1;
	char substr[79];
};

struct dmi_system_id {
	int (*callback)(const struct dmi_system_id *);
	const char *ident;
	struct dmi_strmatch matches[4];
	void *driver_data;
};

#define DMI_MATCH(a, b) {.slot = a, .substr = b}
#define DMI_EXACT_MATCH(a, b) {.slot = a, .exact_match = 1, .substr = b}

__BEGIN_C
extern bool dmi_available;
extern bool dmi_initialized;
extern struct kobject *dmi_kobj;

const char *dmi_get_system_info(int field);
int dmi_name_in_vendors(const char *str);
int dmi_name_in_serial(const char *str);
bool dmi_match(enum dmi_field f, const char *str);
int dmi_check_system(const struct dmi_system_id *list);
const struct dmi_system_id *dmi_first_match(const struct dmi_system_id *list);
const struct dmi_device *dmi_find_device(int type, const char *name, const struct dmi_device *from);
bool dmi_get_date(int field, int *yearp, int *monthp, int *dayp);
int dmi_walk(void (*decode)(const struct dmi_header *, void *), void *private_data);
void dmi_memdev_name(u16 handle, const char **bank, const char **device);

void dmi_scan_machine(void);
void dmi_memdev_walk(void);
void dmi_set_dump_stack_arch_desc(void);
__END_C
