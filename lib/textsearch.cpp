// The text-search registry. Algorithms register by name from their modules;
// a search is prepared by name (loading the module "ts_<name>" on demand),
// which pins the algorithm's module until the search is destroyed. Writers
// take ts_mod_lock; lookups walk the list under RCU.
#include <zorva/textsearch.h>
#include <zorva/kmod.h>
#include <zorva/module.h>
#include <zorva/rcupdate.h>
#include <zorva/spinlock.h>
#include <zorva/string.h>

namespace {

LIST_HEAD(ts_ops_list);
DEFINE_SPINLOCK(ts_mod_lock);

// The algorithm of that name with a reference on its module, or null; a
// module on its way out counts as absent.
struct ts_ops *lookup_ts_algo(const char *name)
{
	struct ts_ops *o;
	rcu_read_lock();
	list_for_each_entry_rcu(o, &ts_ops_list, list) {
		if (!strcmp(name, o->name)) {
			if (!try_module_get(o->owner))
				o = nullptr;
			rcu_read_unlock();
			return o;
		}
	}
	rcu_read_unlock();
	return nullptr;
}

// Hands out the rest of a linear buffer at once.
struct ts_linear_state {
	unsigned int len;
	const void *data;
};
static_assert(sizeof(struct ts_linear_state) <= sizeof(((struct ts_state *)nullptr)->cb));

unsigned int get_linear_data(unsigned int consumed, const u8 **dst, struct ts_config *conf,
                             struct ts_state *state)
{
	struct ts_linear_state *st = (struct ts_linear_state *)state->cb;
	if (consumed < st->len) {
		*dst = (const u8 *)st->data + consumed;
		return st->len - consumed;
	}
	return 0;
}

} // namespace

extern "C" {

int textsearch_register(struct ts_ops *ops)
{
	if (!ops->name || !ops->find || !ops->init || !ops->get_pattern || !ops->get_pattern_len)
		return -EINVAL;
	spin_lock(&ts_mod_lock);
	struct ts_ops *o;
	list_for_each_entry(o, &ts_ops_list, list) {
		if (!strcmp(ops->name, o->name)) {
			spin_unlock(&ts_mod_lock);
			return -EEXIST;
		}
	}
	list_add_rcu(&ops->list, ts_ops_list.prev);
	spin_unlock(&ts_mod_lock);
	return 0;
}

int textsearch_unregister(struct ts_ops *ops)
{
	int err = -ENOENT;
	spin_lock(&ts_mod_lock);
	struct ts_ops *o;
	list_for_each_entry(o, &ts_ops_list, list) {
		if (o == ops) {
			list_del_rcu(&o->list);
			err = 0;
			break;
		}
	}
	spin_unlock(&ts_mod_lock);
	return err;
}

struct ts_config *textsearch_prepare(const char *algo, const void *pattern, unsigned int len,
                                     gfp_t gfp, int flags)
{
	if (len == 0)
		return (struct ts_config *)ERR_PTR(-EINVAL);
	struct ts_ops *ops = lookup_ts_algo(algo);
	if (!ops && (flags & TS_AUTOLOAD)) {
		request_module("ts_%s", algo);
		ops = lookup_ts_algo(algo);
	}
	if (!ops)
		return (struct ts_config *)ERR_PTR(-ENOENT);
	struct ts_config *conf = ops->init(pattern, len, gfp, flags);
	if (IS_ERR(conf)) {
		module_put(ops->owner);
		return conf;
	}
	conf->ops = ops;
	return conf;
}

void textsearch_destroy(struct ts_config *conf)
{
	if (conf->ops) {
		if (conf->ops->destroy)
			conf->ops->destroy(conf);
		module_put(conf->ops->owner);
	}
	kfree(conf);
}

unsigned int textsearch_find_continuous(struct ts_config *conf, struct ts_state *state,
                                        const void *data, unsigned int len)
{
	struct ts_linear_state *st = (struct ts_linear_state *)state->cb;
	conf->get_next_block = get_linear_data;
	st->data = data;
	st->len = len;
	return textsearch_find(conf, state);
}

}
