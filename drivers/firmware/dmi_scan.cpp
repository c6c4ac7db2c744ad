// The SMBIOS (DMI) scan: the entry point from the UEFI configuration tables
// (the 64-bit "_SM3_" one first, then "_SM_"/"_DMI_"), one walk of the
// structure table saving the identification strings, the on-board devices,
// slots, OEM strings and IPMI controllers, a second walk for the memory
// devices, the one-line machine identification, and the queries drivers use.
#include <zorva/dmi.h>
#include <zorva/efi.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/sprintf.h>
#include <zorva/slab.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/ctype.h>
#include <zorva/random.h>
#include <zorva/init.h>
#include <zorva/kstrtox.h>
#include <asm/io.h>

extern "C" {
bool dmi_available;
bool dmi_initialized;
struct kobject *dmi_kobj;
}

namespace {

const char dmi_empty_string[] = "";
const char dmi_spaces[] = "        ";

u32 dmi_ver;
u16 dmi_num;
u32 dmi_len;
u64 dmi_base;
u8 smbios_entry_point[32];
int smbios_entry_point_size;

const char *dmi_ident[DMI_STRING_MAX];
char dmi_ids_string[128];
LIST_HEAD(dmi_devices);

struct dmi_memdev_info {
	const char *device;
	const char *bank;
	u16 handle;
};
dmi_memdev_info *dmi_memdev;
int dmi_memdev_nr;

u16 get_u16(const u8 *p) { return (u16)(p[0] | p[1] << 8); }
u32 get_u32(const u8 *p) { return get_u16(p) | (u32)get_u16(p + 2) << 16; }
u64 get_u64(const u8 *p) { return get_u32(p) | (u64)get_u32(p + 4) << 32; }

const char *dmi_string_nosave(const struct dmi_header *dm, u8 s)
{
	const u8 *bp = (const u8 *)dm + dm->length;
	if (s) {
		while (--s > 0 && *bp)
			bp += strlen((const char *)bp) + 1;
		// Strings of only spaces mean "not set".
		if (!memcmp(bp, dmi_spaces, sizeof(dmi_spaces) - 1))
			return dmi_spaces;
		if (*bp)
			return (const char *)bp;
	}
	return dmi_empty_string;
}

const char *dmi_string(const struct dmi_header *dm, u8 s)
{
	const char *bp = dmi_string_nosave(dm, s);
	if (bp == dmi_spaces)
		return bp;
	size_t len = strlen(bp) + 1;
	char *str = (char *)kzalloc(len, GFP_KERNEL);
	if (str)
		memcpy(str, bp, len);
	return str;
}

// The walk shared by every pass over the table.
void dmi_decode_table(u8 *buf, void (*decode)(const struct dmi_header *, void *), void *private_data)
{
	u8 *data = buf;
	int i = 0;
	while ((!dmi_num || i < dmi_num) && data - buf + sizeof(struct dmi_header) <= dmi_len) {
		auto *dm = (const struct dmi_header *)data;
		// Skip the formatted area, then the strings up to the double NUL.
		data += dm->length;
		while ((unsigned long)(data - buf) < dmi_len - 1 && (data[0] || data[1]))
			data++;
		if ((unsigned long)(data - buf) < dmi_len - 1)
			decode(dm, private_data);
		data += 2;
		i++;
		// Behind a 64-bit entry point the end marker is trusted.
		if (!dmi_num && dm->type == 127)
			break;
	}
	// Trim the length to what was walked: firmware often gives the
	// maximum size rather than the actual one.
	if ((unsigned long)(data - buf) < dmi_len)
		dmi_len = (u32)(data - buf);
}

int dmi_walk_early(void (*decode)(const struct dmi_header *, void *))
{
	u8 *buf = (u8 *)ioremap_cache(dmi_base, dmi_len);
	if (!buf)
		return -ENOMEM;
	dmi_decode_table(buf, decode, nullptr);
	add_device_randomness(buf, dmi_len);
	__iounmap(buf);
	return 0;
}

void dmi_save_ident(const struct dmi_header *dm, int slot, int string)
{
	if (dmi_ident[slot] || dm->length <= string)
		return;
	const char *p = dmi_string(dm, ((const u8 *)dm)[string]);
	if (p)
		dmi_ident[slot] = p;
}

void dmi_save_uuid(const struct dmi_header *dm, int slot, int index)
{
	if (dmi_ident[slot] || dm->length <= index + 16)
		return;
	const u8 *d = (const u8 *)dm + index;
	bool is_ff = true, is_00 = true;
	for (int i = 0; i < 16 && (is_ff || is_00); i++) {
		if (d[i] != 0x00)
			is_00 = false;
		if (d[i] != 0xff)
			is_ff = false;
	}
	if (is_ff || is_00)
		return;
	char *s = (char *)kzalloc(37, GFP_KERNEL);
	if (!s)
		return;
	// SMBIOS 2.6 and later store the first three fields little-endian.
	if (dmi_ver >= 0x020600)
		snprintf(s, 37, "%pUL", d);
	else
		snprintf(s, 37, "%pUB", d);
	dmi_ident[slot] = s;
}

void dmi_save_type(const struct dmi_header *dm, int slot, int index)
{
	if (dmi_ident[slot] || dm->length <= index)
		return;
	char *s = (char *)kzalloc(4, GFP_KERNEL);
	if (!s)
		return;
	snprintf(s, 4, "%u", ((const u8 *)dm)[index] & 0x7f);
	dmi_ident[slot] = s;
}

bool dmi_device_exists(int type, const char *name)
{
	struct dmi_device *dev;
	list_for_each_entry(dev, &dmi_devices, list)
		if (dev->type == type && dev->name && !strcmp(dev->name, name))
			return true;
	return false;
}

void dmi_save_one_device(int type, const char *name)
{
	if (dmi_device_exists(type, name))
		return;
	size_t len = strlen(name) + 1;
	auto *dev = (struct dmi_device *)kzalloc(sizeof(struct dmi_device) + len, GFP_KERNEL);
	if (!dev)
		return;
	char *copy = (char *)(dev + 1);
	memcpy(copy, name, len);
	dev->type = type;
	dev->name = copy;
	dev->device_data = nullptr;
	list_add(&dev->list, &dmi_devices);
}

void dmi_save_devices(const struct dmi_header *dm)
{
	int count = (dm->length - sizeof(struct dmi_header)) / 2;
	for (int i = 0; i < count; i++) {
		const u8 *d = (const u8 *)(dm + 1) + (i * 2);
		// A disabled device.
		if (!(d[0] & 0x80))
			continue;
		dmi_save_one_device(d[0] & 0x7f, dmi_string_nosave(dm, d[1]));
	}
}

void dmi_save_oem_strings_devices(const struct dmi_header *dm)
{
	if (dm->length < 5)
		return;
	int count = ((const u8 *)dm)[4];
	for (int i = 1; i <= count; i++) {
		const char *devname = dmi_string(dm, (u8)i);
		if (devname == dmi_spaces || !devname)
			continue;
		auto *dev = (struct dmi_device *)kzalloc(sizeof(struct dmi_device), GFP_KERNEL);
		if (!dev)
			break;
		dev->type = DMI_DEV_TYPE_OEM_STRING;
		dev->name = devname;
		list_add(&dev->list, &dmi_devices);
	}
}

void dmi_save_ipmi_device(const struct dmi_header *dm)
{
	void *data = kzalloc(dm->length, GFP_KERNEL);
	if (!data)
		return;
	memcpy(data, dm, dm->length);
	auto *dev = (struct dmi_device *)kzalloc(sizeof(struct dmi_device), GFP_KERNEL);
	if (!dev) {
		kfree(data);
		return;
	}
	dev->type = DMI_DEV_TYPE_IPMI;
	dev->name = "IPMI controller";
	dev->device_data = data;
	list_add_tail(&dev->list, &dmi_devices);
}

void dmi_save_dev_pciaddr(int instance, int segment, int bus, int devfn, const char *name, int type)
{
	// A slot without a device.
	if (type == DMI_DEV_TYPE_DEV_SLOT && segment == 0xffff && bus == 0xff && devfn == 0xff)
		return;
	size_t len = strlen(name) + 1;
	auto *dev = (struct dmi_dev_onboard *)kzalloc(sizeof(struct dmi_dev_onboard) + len, GFP_KERNEL);
	if (!dev)
		return;
	char *copy = (char *)(dev + 1);
	memcpy(copy, name, len);
	dev->instance = instance;
	dev->segment = segment;
	dev->bus = bus;
	dev->devfn = devfn;
	dev->dev.type = type;
	dev->dev.name = copy;
	dev->dev.device_data = dev;
	list_add(&dev->dev.list, &dmi_devices);
}

void dmi_save_extended_devices(const struct dmi_header *dm)
{
	const u8 *d = (const u8 *)dm;
	if (dm->length < 0x0b)
		return;
	// A disabled device.
	if (!(d[0x5] & 0x80))
		return;
	const char *name = dmi_string_nosave(dm, d[0x4]);
	dmi_save_dev_pciaddr(d[0x6], get_u16(d + 0x7), d[0x9], d[0xa], name, DMI_DEV_TYPE_DEV_ONBOARD);
	dmi_save_one_device(d[0x5] & 0x7f, name);
}

void dmi_save_system_slot(const struct dmi_header *dm)
{
	const u8 *d = (const u8 *)dm;
	if (dm->length < 0x11)
		return;
	dmi_save_dev_pciaddr(get_u16(d + 0x9), get_u16(d + 0xd), d[0xf], d[0x10],
	                     dmi_string_nosave(dm, d[0x4]), DMI_DEV_TYPE_DEV_SLOT);
}

void count_mem_devices(const struct dmi_header *dm, void *)
{
	if (dm->type == 17)
		dmi_memdev_nr++;
}

void save_mem_devices(const struct dmi_header *dm, void *v)
{
	static int nr;
	if (dm->type != 17 || dm->length < 0x12)
		return;
	if (nr >= dmi_memdev_nr) {
		pr_warn("[Firmware Bug]: Too many DIMM entries in SMBIOS table\n");
		return;
	}
	const u8 *d = (const u8 *)dm;
	dmi_memdev[nr].handle = get_u16(d + 2);
	dmi_memdev[nr].device = dmi_string(dm, d[0x10]);
	dmi_memdev[nr].bank = dmi_string(dm, d[0x11]);
	nr++;
}

void dmi_decode(const struct dmi_header *dm, void *)
{
	switch (dm->type) {
	case 0: // BIOS information
		dmi_save_ident(dm, DMI_BIOS_VENDOR, 4);
		dmi_save_ident(dm, DMI_BIOS_VERSION, 5);
		dmi_save_ident(dm, DMI_BIOS_DATE, 8);
		break;
	case 1: // system information
		dmi_save_ident(dm, DMI_SYS_VENDOR, 4);
		dmi_save_ident(dm, DMI_PRODUCT_NAME, 5);
		dmi_save_ident(dm, DMI_PRODUCT_VERSION, 6);
		dmi_save_ident(dm, DMI_PRODUCT_SERIAL, 7);
		dmi_save_uuid(dm, DMI_PRODUCT_UUID, 8);
		dmi_save_ident(dm, DMI_PRODUCT_FAMILY, 26);
		break;
	case 2: // base board information
		dmi_save_ident(dm, DMI_BOARD_VENDOR, 4);
		dmi_save_ident(dm, DMI_BOARD_NAME, 5);
		dmi_save_ident(dm, DMI_BOARD_VERSION, 6);
		dmi_save_ident(dm, DMI_BOARD_SERIAL, 7);
		dmi_save_ident(dm, DMI_BOARD_ASSET_TAG, 8);
		break;
	case 3: // chassis information
		dmi_save_ident(dm, DMI_CHASSIS_VENDOR, 4);
		dmi_save_type(dm, DMI_CHASSIS_TYPE, 5);
		dmi_save_ident(dm, DMI_CHASSIS_VERSION, 6);
		dmi_save_ident(dm, DMI_CHASSIS_SERIAL, 7);
		dmi_save_ident(dm, DMI_CHASSIS_ASSET_TAG, 8);
		break;
	case 9: // system slots
		dmi_save_system_slot(dm);
		break;
	case 10: // on-board devices
		dmi_save_devices(dm);
		break;
	case 11: // OEM strings
		dmi_save_oem_strings_devices(dm);
		break;
	case 38: // IPMI device
		dmi_save_ipmi_device(dm);
		break;
	case 41: // on-board devices, extended
		dmi_save_extended_devices(dm);
		break;
	}
}

// Appends `info` with unprintable bytes as \xNN.
int print_filtered(char *buf, size_t len, const char *info)
{
	int c = 0;
	if (!info)
		return 0;
	for (const char *p = info; *p; p++) {
		if (isprint((unsigned char)*p))
			c += scnprintf(buf + c, len - c, "%c", *p);
		else
			c += scnprintf(buf + c, len - c, "\\x%02x", *p & 0xff);
	}
	return c;
}

void dmi_format_ids(char *buf, size_t len)
{
	int c = 0;
	const char *board;
	c += print_filtered(buf + c, len - c, dmi_get_system_info(DMI_SYS_VENDOR));
	c += scnprintf(buf + c, len - c, " ");
	c += print_filtered(buf + c, len - c, dmi_get_system_info(DMI_PRODUCT_NAME));
	board = dmi_get_system_info(DMI_BOARD_NAME);
	if (board) {
		c += scnprintf(buf + c, len - c, "/");
		c += print_filtered(buf + c, len - c, board);
	}
	c += scnprintf(buf + c, len - c, ", BIOS ");
	c += print_filtered(buf + c, len - c, dmi_get_system_info(DMI_BIOS_VERSION));
	c += scnprintf(buf + c, len - c, " ");
	print_filtered(buf + c, len - c, dmi_get_system_info(DMI_BIOS_DATE));
}

bool dmi_checksum(const u8 *buf, u8 len)
{
	u8 sum = 0;
	for (int a = 0; a < len; a++)
		sum += buf[a];
	return sum == 0;
}

// The legacy "_DMI_" block at buf (and the "_SM_" version when known).
bool dmi_present(const u8 *buf)
{
	u32 smbios_ver;
	if (!memcmp(buf, "_SM_", 4) && buf[5] < 32 && dmi_checksum(buf, buf[5])) {
		smbios_ver = get_u16(buf + 6) >> 8 | (get_u16(buf + 6) & 0xff) << 8;
		smbios_entry_point_size = buf[5];
		memcpy(smbios_entry_point, buf, smbios_entry_point_size);
		// Some firmware report versions that never existed.
		switch (smbios_ver) {
		case 0x021F:
		case 0x0221:
			pr_debug("SMBIOS version fixup (2.%d->2.%d)\n", smbios_ver & 0xFF, 3);
			smbios_ver = 0x0203;
			break;
		case 0x0233:
			pr_debug("SMBIOS version fixup (2.%d->2.%d)\n", 51, 6);
			smbios_ver = 0x0206;
			break;
		}
	} else {
		smbios_ver = 0;
	}
	buf += 16;
	if (!memcmp(buf, "_DMI_", 5) && dmi_checksum(buf, 15)) {
		if (smbios_ver)
			dmi_ver = smbios_ver;
		else
			dmi_ver = (buf[14] & 0xF0) << 4 | (buf[14] & 0x0F);
		dmi_ver <<= 8;
		dmi_num = get_u16(buf + 12);
		dmi_len = get_u16(buf + 6);
		dmi_base = get_u32(buf + 8);
		if (dmi_walk_early(dmi_decode) == 0) {
			if (smbios_ver) {
				pr_info("SMBIOS %d.%d present.\n", dmi_ver >> 16, (dmi_ver >> 8) & 0xFF);
			} else {
				smbios_entry_point_size = 15;
				memcpy(smbios_entry_point, buf, smbios_entry_point_size);
				pr_info("Legacy DMI %d.%d present.\n", dmi_ver >> 16, (dmi_ver >> 8) & 0xFF);
			}
			dmi_format_ids(dmi_ids_string, sizeof(dmi_ids_string));
			pr_info("DMI: %s\n", dmi_ids_string);
			return true;
		}
	}
	return false;
}

// The 64-bit entry point at buf.
bool dmi_smbios3_present(const u8 *buf)
{
	if (!memcmp(buf, "_SM3_", 5) && buf[6] < 32 && dmi_checksum(buf, buf[6])) {
		dmi_ver = buf[7] << 16 | buf[8] << 8 | buf[9];
		dmi_num = 0;
		dmi_len = get_u32(buf + 12);
		dmi_base = get_u64(buf + 16);
		smbios_entry_point_size = buf[6];
		memcpy(smbios_entry_point, buf, smbios_entry_point_size);
		if (dmi_walk_early(dmi_decode) == 0) {
			pr_info("SMBIOS %d.%d.%d present.\n", dmi_ver >> 16, (dmi_ver >> 8) & 0xFF,
			        dmi_ver & 0xFF);
			dmi_format_ids(dmi_ids_string, sizeof(dmi_ids_string));
			pr_info("DMI: %s\n", dmi_ids_string);
			return true;
		}
	}
	return false;
}

bool copy_entry_point(unsigned long addr, u8 *buf)
{
	void *p = ioremap_cache(addr, 32);
	if (!p)
		return false;
	memcpy(buf, p, 32);
	__iounmap(p);
	return true;
}

bool dmi_matches(const struct dmi_system_id *dmi)
{
	WARN(!dmi_initialized, KERN_ERR "dmi check: not initialized yet.\n");
	for (int i = 0; i < (int)ARRAY_SIZE(dmi->matches); i++) {
		int s = dmi->matches[i].slot;
		if (s == DMI_NONE)
			break;
		if (dmi_ident[s]) {
			if (dmi->matches[i].exact_match) {
				if (!strcmp(dmi_ident[s], dmi->matches[i].substr))
					continue;
			} else {
				if (strstr(dmi_ident[s], dmi->matches[i].substr))
					continue;
			}
		}
		return false;
	}
	return true;
}

bool dmi_is_end_of_table(const struct dmi_system_id *dmi)
{
	return dmi->matches[0].slot == DMI_NONE;
}

} // namespace

extern "C" {

void dmi_scan_machine(void)
{
	u8 buf[32];
	if (!efi_enabled(EFI_CONFIG_TABLES))
		goto error;
	if (efi.smbios3 != EFI_INVALID_TABLE_ADDR && copy_entry_point(efi.smbios3, buf) &&
	    dmi_smbios3_present(buf)) {
		dmi_available = true;
		goto out;
	}
	if (efi.smbios == EFI_INVALID_TABLE_ADDR || !copy_entry_point(efi.smbios, buf))
		goto error;
	if (dmi_present(buf)) {
		dmi_available = true;
		goto out;
	}
error:
	pr_info("DMI not present or invalid.\n");
out:
	dmi_initialized = true;
}

void dmi_memdev_walk(void)
{
	if (!dmi_available)
		return;
	dmi_memdev_nr = 0;
	if (dmi_walk(count_mem_devices, nullptr) == 0 && dmi_memdev_nr) {
		dmi_memdev = (dmi_memdev_info *)kzalloc(sizeof(*dmi_memdev) * dmi_memdev_nr, GFP_KERNEL);
		if (dmi_memdev)
			dmi_walk(save_mem_devices, nullptr);
	}
}

void dmi_set_dump_stack_arch_desc(void)
{
	stack_dump_set_platform_text("%s", dmi_ids_string);
}

const char *dmi_get_system_info(int field)
{
	return dmi_ident[field];
}

int dmi_name_in_vendors(const char *str)
{
	static const int fields[] = {DMI_SYS_VENDOR, DMI_BOARD_VENDOR};
	for (int f : fields)
		if (dmi_ident[f] && strstr(dmi_ident[f], str))
			return 1;
	return 0;
}

int dmi_name_in_serial(const char *str)
{
	int f = DMI_PRODUCT_SERIAL;
	return dmi_ident[f] && strstr(dmi_ident[f], str) ? 1 : 0;
}

bool dmi_match(enum dmi_field f, const char *str)
{
	const char *info = dmi_get_system_info(f);
	if (!info || !str)
		return info == str;
	return !strcmp(info, str);
}

int dmi_check_system(const struct dmi_system_id *list)
{
	int count = 0;
	for (const struct dmi_system_id *d = list; !dmi_is_end_of_table(d); d++)
		if (dmi_matches(d)) {
			count++;
			if (d->callback && d->callback(d))
				break;
		}
	return count;
}

const struct dmi_system_id *dmi_first_match(const struct dmi_system_id *list)
{
	for (const struct dmi_system_id *d = list; !dmi_is_end_of_table(d); d++)
		if (dmi_matches(d))
			return d;
	return nullptr;
}

const struct dmi_device *dmi_find_device(int type, const char *name, const struct dmi_device *from)
{
	const struct list_head *head = from ? &from->list : &dmi_devices;
	for (const struct list_head *d = head->next; d != &dmi_devices; d = d->next) {
		const struct dmi_device *dev = list_entry(d, struct dmi_device, list);
		if (((type == DMI_DEV_TYPE_ANY) || (dev->type == type)) &&
		    ((name == nullptr) || (dev->name && strcmp(dev->name, name) == 0)))
			return dev;
	}
	return nullptr;
}

bool dmi_get_date(int field, int *yearp, int *monthp, int *dayp)
{
	int year = 0, month = 0, day = 0;
	bool exists;
	const char *s, *y;
	char *e;

	s = dmi_get_system_info(field);
	exists = s;
	if (!exists)
		goto out;

	// Month/day/year, the year with two or four digits.
	y = strrchr(s, '/');
	if (!y)
		goto out;
	y++;
	year = (int)simple_strtoul(y, &e, 10);
	if (y != e && year < 100) {
		year += 1900;
		if (year < 1996)
			year += 100;
	}
	if (year > 9999)
		year = 0;

	month = (int)simple_strtoul(s, &e, 10);
	if (s == e || *e != '/' || !month || month > 12) {
		month = 0;
		goto out;
	}
	s = e + 1;
	day = (int)simple_strtoul(s, &e, 10);
	if (s == y || s == e || *e != '/' || day > 31)
		day = 0;
out:
	if (yearp)
		*yearp = year;
	if (monthp)
		*monthp = month;
	if (dayp)
		*dayp = day;
	return exists;
}

int dmi_walk(void (*decode)(const struct dmi_header *, void *), void *private_data)
{
	if (!dmi_available)
		return -ENXIO;
	u8 *buf = (u8 *)ioremap_cache(dmi_base, dmi_len);
	if (!buf)
		return -ENOMEM;
	dmi_decode_table(buf, decode, private_data);
	__iounmap(buf);
	return 0;
}

void dmi_memdev_name(u16 handle, const char **bank, const char **device)
{
	if (!dmi_memdev)
		return;
	for (int n = 0; n < dmi_memdev_nr; n++) {
		if (handle == dmi_memdev[n].handle) {
			*bank = dmi_memdev[n].bank;
			*device = dmi_memdev[n].device;
			break;
		}
	}
}

} // extern "C"
