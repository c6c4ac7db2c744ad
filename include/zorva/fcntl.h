// Flags of open files.
#pragma once

#define O_DSYNC 0x1000
#define __O_SYNC 0x100000
#define O_SYNC (__O_SYNC | O_DSYNC)
