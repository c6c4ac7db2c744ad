// Block devices: one record per device number, a whole disk or one of its
// partitions. Only the fields the code built so far reads are here; the
// block-device file code completes the record.
#pragma once

#include <zorva/types.h>

struct gendisk;
struct disk_part;

struct bdev {
	u32 bd_devnum;
	u8 bd_part_number;              // 0 for the whole disk
	struct disk_part *bd_partition; // set while open
	struct gendisk *bd_gendisk;     // set while open
};
