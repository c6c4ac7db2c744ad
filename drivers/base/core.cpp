// The driver core.
#include <zorva/init.h>

// Set by the boot option "reset_devices": drivers reset their devices fully
// at probe time (the previous kernel may have left them running).
int reset_devices;

// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/device.h>

extern "C" void put_device(struct device *dev)
{
	TALVEK_PENDING();
}

// No device is named yet (names come with device registration).
extern "C" const char *dev_name(const struct device *dev)
{
	TALVEK_PENDING();
	return nullptr;
}

extern "C" void dev_err(const struct device *dev, const char *fmt, ...)
{
	TALVEK_PENDING();
}

extern "C" void devices_shutdown_all(void)
{
	TALVEK_PENDING();
}

// Without sysfs a device has no directory: there is no file to make, as
// when sysfs is not built in.
extern "C" int device_create_file(struct device *dev, const struct device_attribute *attr)
{
	TALVEK_PENDING();
	return 0;
}

extern "C" void device_remove_file(struct device *dev, const struct device_attribute *attr)
{
	TALVEK_PENDING();
}

extern "C" void driver_core_setup(void)
{
	TALVEK_PENDING();
}
