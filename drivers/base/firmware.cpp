// The /sys/firmware directory.
#include <zorva/kobject.h>

// Made by the driver core's start-up; none until then.
struct kobject *firmware_kobj;
