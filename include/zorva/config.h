// Build configuration of this kernel.
#pragma once

#define CONFIG_NR_CPUS 4096
#define CONFIG_HZ 100
#define CONFIG_PAGE_SHIFT 16
// Where the unsupported-hardware warning sends users for certified hardware.
#define CONFIG_SUPPORT_HARDWARE_URL "https://hardware.tx4m.example/certified"
#define COMMAND_LINE_SIZE 2048
