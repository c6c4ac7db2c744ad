// Text search: named search algorithms, registered by their modules, with
// one interface for finding a pattern in linear data or in data handed out
// block by block.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/kernel.h>
#include <zorva/gfp.h>
#include <zorva/list.h>
#include <zorva/slab.h>

struct module;
struct ts_config;

// textsearch_prepare flags.
#define TS_AUTOLOAD 1   // load a missing algorithm as the module "ts_<name>"
#define TS_IGNORECASE 2 // the algorithm compares without case

// One search in progress: the offset reached and the block iterator's
// scratch.
struct ts_state {
	unsigned int offset;
	char cb[40];
};

struct ts_ops {
	const char *name;
	struct ts_config *(*init)(const void *pattern, unsigned int len, gfp_t gfp, int flags);
	unsigned int (*find)(struct ts_config *conf, struct ts_state *state);
	void (*destroy)(struct ts_config *conf);
	void *(*get_pattern)(struct ts_config *conf);
	unsigned int (*get_pattern_len)(struct ts_config *conf);
	struct module *owner;
	struct list_head list;
};

// A prepared search; the algorithm's private data follows it.
struct ts_config {
	struct ts_ops *ops;
	int flags;
	// The length of the block after `consumed` bytes and its address in
	// *dst; 0 at the end of the data.
	unsigned int (*get_next_block)(unsigned int consumed, const u8 **dst, struct ts_config *conf,
	                               struct ts_state *state);
	void (*finish)(struct ts_config *conf, struct ts_state *state);
};

__BEGIN_C
int textsearch_register(struct ts_ops *ops);
int textsearch_unregister(struct ts_ops *ops);
struct ts_config *textsearch_prepare(const char *algo, const void *pattern, unsigned int len,
                                     gfp_t gfp, int flags);
void textsearch_destroy(struct ts_config *conf);
// The offset of the first match in data[0, len), or UINT_MAX.
unsigned int textsearch_find_continuous(struct ts_config *conf, struct ts_state *state,
                                        const void *data, unsigned int len);
__END_C

// The next match after the last one, or UINT_MAX.
static inline unsigned int textsearch_next(struct ts_config *conf, struct ts_state *state)
{
	unsigned int ret = conf->ops->find(conf, state);
	if (conf->finish)
		conf->finish(conf, state);
	return ret;
}

// The first match, searching from the start of the blocks.
static inline unsigned int textsearch_find(struct ts_config *conf, struct ts_state *state)
{
	state->offset = 0;
	return textsearch_next(conf, state);
}

static inline void *textsearch_get_pattern(struct ts_config *conf)
{
	return conf->ops->get_pattern(conf);
}

static inline unsigned int textsearch_get_pattern_len(struct ts_config *conf)
{
	return conf->ops->get_pattern_len(conf);
}

// For the algorithms: a zeroed config with `payload` private bytes.
static inline struct ts_config *alloc_ts_config(size_t payload, gfp_t gfp)
{
	struct ts_config *conf = (struct ts_config *)kzalloc(sizeof(*conf) + payload, gfp);
	if (!conf)
		return (struct ts_config *)ERR_PTR(-ENOMEM);
	return conf;
}

// The algorithm's private data after the config.
static inline void *ts_config_priv(struct ts_config *conf) { return conf + 1; }
