// The live-tree suites' fixtures: the hand-written test blobs, a bump
// allocator for trees built from them, and a fixture that makes such a tree
// the system's tree (root, /aliases, /chosen, the console node and the alias
// list) while it lives.
#pragma once

#include "ktest.h"
#include "log_capture.h"
#include <zorva/of.h>
#include <zorva/of_fdt.h>
#include <zorva/errno.h>
#include <zorva/string.h>
#include <libfdt.h>

extern "C" const char ktest_dtb_livetree[], ktest_dtb_unflatten[], ktest_dtb_property[],
	ktest_dtb_address[];

// Trees built by the tests are never freed: they come from this buffer,
// emptied when a new fixture starts.
class TestArena {
public:
	static void reset() { used_ = 0; }
	static void *alloc(u64 size, u64 align)
	{
		size_t start = ALIGN(used_, (size_t)(align ? align : 8));
		if (start + size > sizeof(buf_))
			return nullptr;
		used_ = start + size;
		last_size_ = size;
		return buf_ + start;
	}
	// The size of the last block handed out.
	static size_t last_size() { return last_size_; }

private:
	alignas(64) static inline char buf_[256 * 1024];
	static inline size_t used_;
	static inline size_t last_size_;
};

class LiveTreeFixture {
public:
	explicit LiveTreeFixture(const void *blob)
	    : root_(of_root), aliases_(dt_aliases_node), chosen_(dt_chosen_node),
	      stdout_(dt_stdout_node), options_(dt_stdout_options)
	{
		INIT_LIST_HEAD(&saved_aliases_);
		list_splice_init(&dt_alias_list, &saved_aliases_);
		TestArena::reset();
		struct dt_node *root = nullptr;
		__unflatten_device_tree(blob, nullptr, &root, TestArena::alloc, false);
		of_root = root;
		dt_aliases_node = dt_chosen_node = dt_stdout_node = nullptr;
		dt_stdout_options = nullptr;
		of_alias_setup(TestArena::alloc);
	}
	~LiveTreeFixture()
	{
		of_root = root_;
		dt_aliases_node = aliases_;
		dt_chosen_node = chosen_;
		dt_stdout_node = stdout_;
		dt_stdout_options = options_;
		INIT_LIST_HEAD(&dt_alias_list);
		list_splice_init(&saved_aliases_, &dt_alias_list);
	}
	LiveTreeFixture(const LiveTreeFixture &) = delete;
	LiveTreeFixture &operator=(const LiveTreeFixture &) = delete;

	bool ok() const { return of_root != nullptr; }

private:
	struct dt_node *root_, *aliases_, *chosen_, *stdout_;
	const char *options_;
	struct list_head saved_aliases_;
};

// A node of the current tree by path. Nodes of a tree built from a blob are
// never freed, so the reference is dropped at once.
inline struct dt_node *dt(const char *path)
{
	struct dt_node *np = of_find_node_by_path(path);
	of_node_put(np);
	return np;
}

inline bool same_text(const char *a, const char *b) { return a && b && !strcmp(a, b); }
