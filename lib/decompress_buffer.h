// A buffer a decompressor allocates for itself, given back on every exit.
// Small ones come from the slab, large ones from vmalloc (kvmalloc).
#pragma once

#include <zorva/mm.h>
#include <zorva/gfp.h>
#include <zorva/nodemask.h>

class decompress_buffer {
public:
	decompress_buffer() = default;
	decompress_buffer(const decompress_buffer &) = delete;
	decompress_buffer &operator=(const decompress_buffer &) = delete;
	~decompress_buffer() { kvfree(p_); }

	// Allocates size bytes; null when there is no memory.
	unsigned char *alloc(size_t size)
	{
		p_ = (unsigned char *)kvmalloc_node(size, GFP_KERNEL, NUMA_NO_NODE);
		return p_;
	}

private:
	unsigned char *p_ = nullptr;
};

// The input of a decompressor called without fill: there is nothing more
// to read.
inline long decompress_no_fill(void *, unsigned long) { return -1; }
