// Disks and their partitions. Only the fields the code built so far reads
// are here; the block layer completes the records.
#pragma once

#include <zorva/types.h>

#define DISK_NAME_LEN 32

// One partition; partition 0 stands for the whole disk.
struct disk_part {
	u64 start_sector;
	u64 nr_sects;
	int partno;
};

struct gendisk {
	int major;
	int base_minor;
	int minors;
	char name[DISK_NAME_LEN]; // NUL-terminated
};
