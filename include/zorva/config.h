// Build configuration of this kernel.
#pragma once

#define CONFIG_NR_CPUS 4096
#define CONFIG_HZ 100
#define CONFIG_PAGE_SHIFT 16
#define COMMAND_LINE_SIZE 2048
