// The EFI variable store: the one registered back end (normally the
// runtime-service wrappers), the lock that serialises every variable
// operation, the entry lists its users keep, the enumeration of all
// variables, the content checks of the well-known global variables, and the
// translation of UEFI status codes into error numbers.
#include <zorva/efi.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/slab.h>
#include <zorva/errno.h>
#include <zorva/semaphore.h>
#include <zorva/ucs2_string.h>
#include <zorva/workqueue.h>
#include <zorva/hexdump.h>

extern "C" {
struct work_item efivar_work;
bool efivar_wq_enabled = true;
}

namespace {

DEFINE_SEMAPHORE(efivars_lock);
struct efivars *__efivars;

// --- content checks ------------------------------------------------------------

using check_fn = bool (*)(efi_char16_t *name, int match, u8 *buffer, unsigned long len);

bool validate_device_path(efi_char16_t *, int, u8 *buffer, unsigned long len)
{
	if (len < 4)
		return false;
	unsigned long offset = 0;
	while (offset <= len - 4) {
		u8 type = buffer[offset], subtype = buffer[offset + 1];
		u16 node_size = (u16)(buffer[offset + 2] | buffer[offset + 3] << 8);
		if (node_size < 4 || node_size > len - offset)
			return false;
		if ((type & 0x7f) == 0x7f && subtype == 0xff)
			return true;
		offset += node_size;
		if (offset > len - 4)
			return false;
	}
	return false;
}

bool validate_boot_order(efi_char16_t *, int, u8 *, unsigned long len)
{
	// An array of 16-bit values.
	return (len % 2) == 0;
}

bool validate_uint16(efi_char16_t *, int, u8 *, unsigned long len)
{
	return len == 2;
}

bool validate_ascii_string(efi_char16_t *, int, u8 *buffer, unsigned long len)
{
	for (unsigned long i = 0; i < len; i++) {
		if (buffer[i] > 127)
			return false;
		if (buffer[i] == 0)
			return true;
	}
	return false;
}

bool validate_load_option(efi_char16_t *var_name, int match, u8 *buffer, unsigned long len)
{
	// Not "Boot####"/"Driver####": no load option, nothing to check.
	for (int i = match; i < match + 4; i++) {
		if (var_name[i] > 127 || hex_to_bin((char)var_name[i] & 0xff) < 0)
			return true;
	}
	// More characters after the four digits.
	if (var_name[match + 4])
		return false;
	// Attributes (4) and the file-path length (2) come first.
	if (len < 8)
		return false;
	u16 filepathlength = (u16)(buffer[4] | buffer[5] << 8);
	// The description, with its terminator.
	unsigned long desclength = ucs2_strsize((efi_char16_t *)(buffer + 6), len - 6) + 2;
	if (desclength + filepathlength + 6 > len)
		return false;
	return validate_device_path(var_name, match, buffer + desclength + 6, filepathlength);
}

struct variable_validate {
	efi_guid_t vendor;
	const char *name;
	check_fn validate;
};

const variable_validate variable_validate_table[] = {
	{EFI_GLOBAL_VARIABLE_GUID, "BootNext", validate_uint16},
	{EFI_GLOBAL_VARIABLE_GUID, "BootOrder", validate_boot_order},
	{EFI_GLOBAL_VARIABLE_GUID, "Boot*", validate_load_option},
	{EFI_GLOBAL_VARIABLE_GUID, "DriverOrder", validate_boot_order},
	{EFI_GLOBAL_VARIABLE_GUID, "Driver*", validate_load_option},
	{EFI_GLOBAL_VARIABLE_GUID, "ConIn", validate_device_path},
	{EFI_GLOBAL_VARIABLE_GUID, "ConInDev", validate_device_path},
	{EFI_GLOBAL_VARIABLE_GUID, "ConOut", validate_device_path},
	{EFI_GLOBAL_VARIABLE_GUID, "ConOutDev", validate_device_path},
	{EFI_GLOBAL_VARIABLE_GUID, "ErrOut", validate_device_path},
	{EFI_GLOBAL_VARIABLE_GUID, "ErrOutDev", validate_device_path},
	{EFI_GLOBAL_VARIABLE_GUID, "Lang", validate_ascii_string},
	{EFI_GLOBAL_VARIABLE_GUID, "OsIndications", nullptr},
	{EFI_GLOBAL_VARIABLE_GUID, "PlatformLang", validate_ascii_string},
	{EFI_GLOBAL_VARIABLE_GUID, "Timeout", validate_uint16},
	{EFI_CERT_TYPE_CRASH_GUID, "*", nullptr},
};

// Whether `var_name` matches the table name; `match` is where the table
// name ended or its "*" stood.
bool variable_matches(const char *var_name, size_t len, const char *match_name, int *match)
{
	for (*match = 0;; (*match)++) {
		char c = match_name[*match];
		if (c == '*')
			return true;
		if (!c && (size_t)*match == len)
			return true;
		if ((size_t)*match >= len || c != var_name[*match])
			return false;
	}
}

efi_status_t check_var_size(u32 attributes, unsigned long size)
{
	const struct efivar_operations *fops = __efivars ? __efivars->ops : nullptr;
	if (!fops || !fops->query_variable_store)
		return EFI_UNSUPPORTED;
	return fops->query_variable_store(attributes, size, false);
}

efi_status_t check_var_size_nonblocking(u32 attributes, unsigned long size)
{
	const struct efivar_operations *fops = __efivars ? __efivars->ops : nullptr;
	if (!fops || !fops->query_variable_store)
		return EFI_UNSUPPORTED;
	return fops->query_variable_store(attributes, size, true);
}

unsigned long var_name_strnsize(efi_char16_t *variable_name, unsigned long variable_name_size)
{
	// The size up to and including the first NUL, never past the size given.
	unsigned long len;
	for (len = 2; len <= variable_name_size; len += sizeof(efi_char16_t)) {
		if (variable_name[(len / 2) - 1] == 0)
			break;
	}
	return len > variable_name_size ? variable_name_size : len;
}

bool variable_is_present(efi_char16_t *variable_name, efi_guid_t *vendor, struct list_head *head)
{
	struct efivar_entry *entry;
	unsigned long strsize1 = ucs2_strsize(variable_name, 1024);
	list_for_each_entry(entry, head, list) {
		unsigned long strsize2 = ucs2_strsize(entry->var.VariableName, 1024);
		if (strsize1 == strsize2 && !memcmp(variable_name, entry->var.VariableName, strsize2) &&
		    efi_guidcmp_eq(&entry->var.VendorGuid, vendor))
			return true;
	}
	return false;
}

void dup_variable_bug(efi_char16_t *str16, efi_guid_t *vendor_guid, unsigned long len16)
{
	size_t len8 = len16 / sizeof(efi_char16_t);
	// A firmware that repeats a variable would loop the enumeration for ever.
	efivar_wq_enabled = false;
	char *str8 = (char *)kzalloc(len8 + 1, GFP_KERNEL);
	if (!str8)
		return;
	for (size_t i = 0; i < len8; i++)
		str8[i] = (char)str16[i];
	printk(KERN_WARNING "efivars: duplicate variable: %s-%pUl\n", str8, vendor_guid->b);
	kfree(str8);
}

} // namespace

extern "C" {

int efi_status_to_err(efi_status_t status)
{
	switch (status) {
	case EFI_SUCCESS:
		return 0;
	case EFI_INVALID_PARAMETER:
		return -EINVAL;
	case EFI_OUT_OF_RESOURCES:
		return -ENOSPC;
	case EFI_DEVICE_ERROR:
		return -EIO;
	case EFI_WRITE_PROTECTED:
		return -EROFS;
	case EFI_SECURITY_VIOLATION:
		return -EACCES;
	case EFI_NOT_FOUND:
		return -ENOENT;
	case EFI_ABORTED:
		return -EINTR;
	default:
		return -EINVAL;
	}
}

bool efivar_validate(efi_guid_t vendor, efi_char16_t *var_name, u8 *data, unsigned long data_size)
{
	unsigned long utf8_size = ucs2_utf8size(var_name) + 1;
	u8 *utf8_name = (u8 *)kmalloc(utf8_size, GFP_KERNEL);
	if (!utf8_name)
		return false;
	ucs2_as_utf8(utf8_name, var_name, utf8_size);
	utf8_name[utf8_size - 1] = 0;
	size_t len = strlen((const char *)utf8_name);
	bool result = true;
	for (const variable_validate &v : variable_validate_table) {
		if (!efi_guidcmp_eq(&vendor, &v.vendor))
			continue;
		int match = 0;
		if (variable_matches((const char *)utf8_name, len, v.name, &match)) {
			if (v.validate)
				result = v.validate(var_name, match, data, data_size);
			break;
		}
	}
	kfree(utf8_name);
	return result;
}

bool efivar_variable_is_removable(efi_guid_t vendor, const char *var_name, size_t len)
{
	for (const variable_validate &v : variable_validate_table) {
		int match = 0;
		if (efi_guidcmp_eq(&vendor, &v.vendor) && variable_matches(var_name, len, v.name, &match))
			return true;
	}
	return false;
}

int efivars_register(struct efivars *efivars, const struct efivar_operations *ops,
                     struct kobject *kobject)
{
	if (down_interruptible(&efivars_lock))
		return -EINTR;
	efivars->ops = ops;
	efivars->kobject = kobject;
	__efivars = efivars;
	printk(KERN_INFO "Registered efivars operations\n");
	up(&efivars_lock);
	return 0;
}

int efivars_unregister(struct efivars *efivars)
{
	if (down_interruptible(&efivars_lock))
		return -EINTR;
	int rv = -EINVAL;
	if (!__efivars) {
		printk(KERN_ERR "efivars not registered\n");
	} else if (__efivars == efivars) {
		printk(KERN_INFO "Unregistered efivars operations\n");
		__efivars = nullptr;
		rv = 0;
	}
	up(&efivars_lock);
	return rv;
}

struct kobject *efivars_kobject(void)
{
	return __efivars ? __efivars->kobject : nullptr;
}

void efivar_run_worker(void)
{
	// The refresher's function comes with the sysfs interface.
	if (efivar_wq_enabled && efivar_work.func)
		schedule_work(&efivar_work);
}

int efivar_init(int (*func)(efi_char16_t *, efi_guid_t, unsigned long, void *), void *data,
                bool duplicates, struct list_head *head)
{
	if (!__efivars)
		return -ENODEV;
	const struct efivar_operations *ops = __efivars->ops;
	unsigned long variable_name_size = 1024;
	efi_guid_t vendor_guid = {};
	int err = 0;

	auto *variable_name = (efi_char16_t *)kzalloc(variable_name_size, GFP_KERNEL);
	if (!variable_name) {
		printk(KERN_ERR "efivars: Memory allocation failed.\n");
		return -ENOMEM;
	}
	if (down_interruptible(&efivars_lock)) {
		kfree(variable_name);
		return -EINTR;
	}
	// The previous name is the cursor of the next call.
	for (;;) {
		variable_name_size = 1024;
		efi_status_t status = ops->get_next_variable(&variable_name_size, variable_name, &vendor_guid);
		if (status == EFI_NOT_FOUND)
			break;
		if (status != EFI_SUCCESS) {
			printk(KERN_WARNING "efivars: get_next_variable: status=%lx\n", (unsigned long)status);
			break;
		}
		if (duplicates)
			up(&efivars_lock);
		variable_name_size = var_name_strnsize(variable_name, variable_name_size);
		if (duplicates && variable_is_present(variable_name, &vendor_guid, head)) {
			dup_variable_bug(variable_name, &vendor_guid, variable_name_size);
			// The lock was given up for the callback; take it back to
			// leave as every other path does.
			if (down_interruptible(&efivars_lock)) {
				kfree(variable_name);
				return -EINTR;
			}
			break;
		}
		err = func(variable_name, vendor_guid, variable_name_size, data);
		if (duplicates && down_interruptible(&efivars_lock)) {
			kfree(variable_name);
			return -EINTR;
		}
		if (err)
			break;
	}
	up(&efivars_lock);
	kfree(variable_name);
	return err;
}

int efivar_entry_add(struct efivar_entry *entry, struct list_head *head)
{
	if (down_interruptible(&efivars_lock))
		return -EINTR;
	list_add(&entry->list, head);
	up(&efivars_lock);
	return 0;
}

int efivar_entry_remove(struct efivar_entry *entry)
{
	if (down_interruptible(&efivars_lock))
		return -EINTR;
	list_del(&entry->list);
	up(&efivars_lock);
	return 0;
}

int __efivar_entry_delete(struct efivar_entry *entry)
{
	if (!__efivars)
		return -EINVAL;
	efi_status_t status = __efivars->ops->set_variable(entry->var.VariableName,
	                                                   &entry->var.VendorGuid, 0, 0, nullptr);
	return efi_status_to_err(status);
}

int efivar_entry_delete(struct efivar_entry *entry)
{
	if (down_interruptible(&efivars_lock))
		return -EINTR;
	if (!__efivars) {
		up(&efivars_lock);
		return -EINVAL;
	}
	efi_status_t status = __efivars->ops->set_variable(entry->var.VariableName,
	                                                   &entry->var.VendorGuid, 0, 0, nullptr);
	if (!(status == EFI_SUCCESS || status == EFI_NOT_FOUND)) {
		up(&efivars_lock);
		return efi_status_to_err(status);
	}
	list_del(&entry->list);
	up(&efivars_lock);
	return 0;
}

int efivar_entry_set(struct efivar_entry *entry, u32 attributes, unsigned long size, void *data,
                     struct list_head *head)
{
	efi_char16_t *name = entry->var.VariableName;
	efi_guid_t vendor = entry->var.VendorGuid;
	if (down_interruptible(&efivars_lock))
		return -EINTR;
	if (!__efivars) {
		up(&efivars_lock);
		return -EINVAL;
	}
	if (head && efivar_entry_find(name, vendor, head, false)) {
		up(&efivars_lock);
		return -EEXIST;
	}
	efi_status_t status = check_var_size(attributes, size + ucs2_strsize(name, 1024));
	if (status == EFI_SUCCESS || status == EFI_UNSUPPORTED)
		status = __efivars->ops->set_variable(name, &vendor, attributes, size, data);
	up(&efivars_lock);
	return efi_status_to_err(status);
}

int efivar_entry_set_safe(efi_char16_t *name, efi_guid_t vendor, u32 attributes, bool block,
                          unsigned long size, void *data)
{
	if (!__efivars)
		return -EINVAL;
	const struct efivar_operations *ops = __efivars->ops;
	if (!ops->query_variable_store)
		return -ENOSYS;
	efi_status_t status;
	// Callers that must not sleep use the non-blocking path when there is
	// one; otherwise they only try the lock once.
	if (!block && ops->set_variable_nonblocking) {
		if (down_trylock(&efivars_lock))
			return -EBUSY;
		status = check_var_size_nonblocking(attributes, size + ucs2_strsize(name, 1024));
		if (status != EFI_SUCCESS) {
			up(&efivars_lock);
			return -ENOSPC;
		}
		status = ops->set_variable_nonblocking(name, &vendor, attributes, size, data);
		up(&efivars_lock);
		return efi_status_to_err(status);
	}
	if (!block) {
		if (down_trylock(&efivars_lock))
			return -EBUSY;
	} else if (down_interruptible(&efivars_lock)) {
		return -EINTR;
	}
	status = check_var_size(attributes, size + ucs2_strsize(name, 1024));
	if (status != EFI_SUCCESS) {
		up(&efivars_lock);
		return -ENOSPC;
	}
	status = ops->set_variable(name, &vendor, attributes, size, data);
	up(&efivars_lock);
	return efi_status_to_err(status);
}

struct efivar_entry *efivar_entry_find(efi_char16_t *name, efi_guid_t guid, struct list_head *head,
                                       bool remove)
{
	struct efivar_entry *entry, *n;
	bool found = false;
	list_for_each_entry_safe(entry, n, head, list) {
		unsigned long strsize1 = ucs2_strsize(name, 1024);
		unsigned long strsize2 = ucs2_strsize(entry->var.VariableName, 1024);
		if (strsize1 == strsize2 && !memcmp(name, entry->var.VariableName, strsize1) &&
		    efi_guidcmp_eq(&entry->var.VendorGuid, &guid)) {
			found = true;
			break;
		}
	}
	if (!found)
		return nullptr;
	if (remove) {
		if (entry->scanning)
			entry->deleting = true;
		else
			list_del(&entry->list);
	}
	return entry;
}

int efivar_entry_size(struct efivar_entry *entry, unsigned long *size)
{
	*size = 0;
	if (down_interruptible(&efivars_lock))
		return -EINTR;
	if (!__efivars) {
		up(&efivars_lock);
		return -EINVAL;
	}
	efi_status_t status = __efivars->ops->get_variable(entry->var.VariableName, &entry->var.VendorGuid,
	                                                   nullptr, size, nullptr);
	up(&efivars_lock);
	if (status != EFI_BUFFER_TOO_SMALL)
		return efi_status_to_err(status);
	return 0;
}

int __efivar_entry_get(struct efivar_entry *entry, u32 *attributes, unsigned long *size, void *data)
{
	if (!__efivars)
		return -EINVAL;
	efi_status_t status = __efivars->ops->get_variable(entry->var.VariableName, &entry->var.VendorGuid,
	                                                   attributes, size, data);
	return efi_status_to_err(status);
}

int efivar_entry_get(struct efivar_entry *entry, u32 *attributes, unsigned long *size, void *data)
{
	if (down_interruptible(&efivars_lock))
		return -EINTR;
	int err = __efivar_entry_get(entry, attributes, size, data);
	up(&efivars_lock);
	return err;
}

int efivar_entry_set_get_size(struct efivar_entry *entry, u32 attributes, unsigned long *size,
                              void *data, bool *set)
{
	efi_char16_t *name = entry->var.VariableName;
	efi_guid_t *vendor = &entry->var.VendorGuid;
	*set = false;
	if (!efivar_validate(*vendor, name, (u8 *)data, *size))
		return -EINVAL;
	if (down_interruptible(&efivars_lock))
		return -EINTR;
	if (!__efivars) {
		up(&efivars_lock);
		return -EINVAL;
	}
	efi_status_t status = check_var_size(attributes, *size + ucs2_strsize(name, 1024));
	if (status != EFI_SUCCESS) {
		if (status != EFI_UNSUPPORTED) {
			up(&efivars_lock);
			return efi_status_to_err(status);
		}
		if (*size > 65536) {
			up(&efivars_lock);
			return -ENOSPC;
		}
	}
	status = __efivars->ops->set_variable(name, vendor, attributes, *size, data);
	if (status != EFI_SUCCESS) {
		up(&efivars_lock);
		return efi_status_to_err(status);
	}
	*set = true;
	// Writing a variable can change its size (appending) or delete it.
	*size = 0;
	status = __efivars->ops->get_variable(name, vendor, nullptr, size, nullptr);
	if (status == EFI_NOT_FOUND)
		list_del(&entry->list);
	up(&efivars_lock);
	if (status && status != EFI_BUFFER_TOO_SMALL)
		return efi_status_to_err(status);
	return 0;
}

int efivar_entry_iter_begin(void)
{
	return down_interruptible(&efivars_lock) ? -EINTR : 0;
}

void efivar_entry_iter_end(void)
{
	up(&efivars_lock);
}

int __efivar_entry_iter(int (*func)(struct efivar_entry *, void *), struct list_head *head,
                        void *data, struct efivar_entry **prev)
{
	struct efivar_entry *entry, *n;
	int err = 0;
	if (!prev || !*prev) {
		list_for_each_entry_safe(entry, n, head, list) {
			err = func(entry, data);
			if (err)
				break;
		}
		// Where the walk stopped; none when it went through.
		if (prev)
			*prev = err ? entry : nullptr;
		return err;
	}
	// Continue after *prev; the entry may leave the list in func.
	for (entry = list_entry((*prev)->list.next, struct efivar_entry, list); &entry->list != head;
	     entry = n) {
		n = list_entry(entry->list.next, struct efivar_entry, list);
		*prev = entry;
		err = func(entry, data);
		if (err)
			break;
	}
	return err;
}

int efivar_entry_iter(int (*func)(struct efivar_entry *, void *), struct list_head *head, void *data)
{
	int err = efivar_entry_iter_begin();
	if (err)
		return err;
	err = __efivar_entry_iter(func, head, data, nullptr);
	efivar_entry_iter_end();
	return err;
}

} // extern "C"
