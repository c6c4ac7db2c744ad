// The record of an open file. Only the fields the code built so far reads
// are here; the file-table code completes the record.
#pragma once

#include <zorva/path.h>

struct file {
	// Used only while the file is released.
	void *f_release_link[2];
	// Where the file was opened.
	struct path f_location;
	// The open flags (O_*).
	unsigned int f_flags;
};
