// The live device tree: references, property lookup, walks and searches,
// matching against driver tables, phandle lists, aliases and the console
// named by /chosen, cell counts and CPU nodes.
//
// `devtree_lock` guards the tree links and the property lists; every lookup
// takes it for its whole search. Every lookup result carries a reference,
// and every operation that takes a starting or previous node consumes the
// reference on it.
#define pr_fmt(fmt) "OF: " fmt

#include <zorva/of.h>
#include <zorva/console.h>
#include <zorva/cpu.h>
#include <zorva/ctype.h>
#include <zorva/errno.h>
#include <zorva/kstrtox.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/spinlock.h>
#include <zorva/string.h>
#include <asm/smp.h>

extern "C" {
struct dt_node *of_root;
struct dt_node *dt_aliases_node;
struct dt_node *dt_chosen_node;
struct dt_node *dt_stdout_node;
const char *dt_stdout_options;
LIST_HEAD(dt_alias_list);
DEFINE_RAW_SPINLOCK(devtree_lock);
DEFINE_MUTEX(of_mutex);
}

namespace {

// Holds `devtree_lock` with interrupts off for its scope.
class DevtreeLocked {
public:
	DevtreeLocked() { raw_spin_lock_irqsave(&devtree_lock, flags_); }
	~DevtreeLocked() { raw_spin_unlock_irqrestore(&devtree_lock, flags_); }
	DevtreeLocked(const DevtreeLocked &) = delete;
	DevtreeLocked &operator=(const DevtreeLocked &) = delete;

private:
	unsigned long flags_;
};

class OfMutexLocked {
public:
	OfMutexLocked() { mutex_lock(&of_mutex); }
	~OfMutexLocked() { mutex_unlock(&of_mutex); }
	OfMutexLocked(const OfMutexLocked &) = delete;
	OfMutexLocked &operator=(const OfMutexLocked &) = delete;
};

// Node names and types compare without regard to case.
bool text_eq_nocase(const char *a, const char *b) { return a && b && !strcasecmp(a, b); }

// One cell of a property, without taking the lock.
bool read_cell_unlocked(const struct dt_node *np, const char *name, u32 *out)
{
	int len;
	const __be32 *p = (const __be32 *)of_get_property_unlocked(np, name, &len);
	if (!p || len < 4)
		return false;
	*out = of_cell(p);
	return true;
}

bool read_cell(const struct dt_node *np, const char *name, u32 *out)
{
	return of_property_read_u32_index(np, name, 0, out) == 0;
}

// The node after `prev` in whole-tree order (pre-order of the source tree),
// the root when prev is none.
struct dt_node *tree_next(struct dt_node *prev)
{
	if (!prev)
		return of_root;
	if (prev->child)
		return prev->child;
	struct dt_node *np = prev;
	while (np->parent && !np->sibling)
		np = np->parent;
	return np->sibling;
}

// The whole-tree searches: the first node after `from` that `hit` accepts,
// with a reference; the reference on `from` is dropped.
template <typename Hit> struct dt_node *find_after(struct dt_node *from, Hit hit)
{
	DevtreeLocked locked;
	struct dt_node *np;
	for (np = tree_next(from); np; np = tree_next(np))
		if (hit(np)) {
			of_node_get(np);
			break;
		}
	of_node_put(from);
	return np;
}

// The child of `parent` whose last path component is exactly the text of
// `path` up to the next '/' or ':'.
struct dt_node *child_by_component(struct dt_node *parent, const char *path)
{
	size_t len = strcspn(path, "/:");
	if (!len)
		return nullptr;
	for (struct dt_node *child = parent->child; child; child = child->sibling) {
		const char *base = strrchr(child->full_name, '/');
		base = base ? base + 1 : child->full_name;
		if (strlen(base) == len && !strncmp(base, path, len))
			return child;
	}
	return nullptr;
}

// Aliases may name other aliases; a loop of them must end somewhere.
constexpr int kMaxAliasDepth = 8;

struct dt_node *find_by_path(const char *path, const char **opts, int depth)
{
	const char *separator = strchr(path, ':');
	if (opts)
		*opts = separator ? separator + 1 : nullptr;

	if (!strcmp(path, "/"))
		return of_node_get(of_root);

	struct dt_node *np = nullptr;
	if (*path != '/') {
		// An alias, named by the text up to the first ':' (or, without
		// one, up to the first '/').
		if (!dt_aliases_node || depth >= kMaxAliasDepth)
			return nullptr;
		const char *p = separator ? separator : strchrnul(path, '/');
		size_t len = p - path;
		const char *target = nullptr;
		{
			DevtreeLocked locked;
			for (struct dt_property *pp = dt_aliases_node->properties; pp; pp = pp->next) {
				if (strlen(pp->name) != len || strncmp(pp->name, path, len))
					continue;
				// The value must be a terminated text inside the property.
				if (pp->value && pp->length > 0 &&
				    strnlen((const char *)pp->value, pp->length) < (size_t)pp->length)
					target = (const char *)pp->value;
				break;
			}
		}
		if (target)
			np = find_by_path(target, nullptr, depth + 1);
		if (!np)
			return nullptr;
		path = p;
	} else {
		np = of_node_get(of_root);
	}

	DevtreeLocked locked;
	while (np && *path == '/') {
		path++;
		struct dt_node *child = of_node_get(child_by_component(np, path));
		of_node_put(np);
		np = child;
		path = strchrnul(path, '/');
		if (separator && separator < path)
			break;
	}
	return np;
}

int compatible_score(const struct dt_node *node, const char *compat, const char *type,
                     const char *name)
{
	int score = 0;
	if (compat && compat[0]) {
		const struct dt_property *prop = of_find_property_unlocked(node, "compatible", nullptr);
		int index = 0;
		for (const char *cp = of_prop_next_string(prop, nullptr); cp;
		     cp = of_prop_next_string(prop, cp), index++) {
			if (!strcasecmp(cp, compat)) {
				score = 0x3fffffff - 4 * index;
				break;
			}
		}
		if (!score)
			return 0;
	}
	if (type && type[0]) {
		if (!text_eq_nocase(node->type, type))
			return 0;
		score += 2;
	}
	if (name && name[0]) {
		if (!text_eq_nocase(node->name, name))
			return 0;
		score++;
	}
	return score;
}

bool is_table_end(const struct dt_match_entry *m)
{
	return !m->name[0] && !m->type[0] && !m->compatible[0];
}

// The CPU node whose "reg" holds the hardware id of `cpu`.
bool cpu_node_matches(struct dt_node *np, int cpu, unsigned int *thread)
{
	int len;
	const __be32 *cell = (const __be32 *)of_get_property(np, "reg", &len);
	if (!cell)
		return false;
	u32 ac = (u32)of_n_addr_cells(np);
	if (!ac)
		return false;
	u32 entries = (u32)(len / 4) / ac;
	for (u32 t = 0; t < entries; t++) {
		u64 hwid = of_read_number(cell + (u64)t * ac, (int)ac);
		if (arm64_cpu_hwid_matches(cpu, hwid)) {
			if (thread)
				*thread = t;
			return true;
		}
	}
	return false;
}

} // namespace

extern "C" {

// ---- References ----

struct dt_node *of_node_get(struct dt_node *node)
{
	if (node)
		kobject_get(&node->kobj);
	return node;
}

void of_node_put(struct dt_node *node)
{
	if (node)
		kobject_put(&node->kobj);
}

// ---- Properties ----

struct dt_property *of_find_property_unlocked(const struct dt_node *np, const char *name, int *lenp)
{
	if (!np)
		return nullptr;
	for (struct dt_property *pp = np->properties; pp; pp = pp->next) {
		if (!strcmp(pp->name, name)) {
			if (lenp)
				*lenp = pp->length;
			return pp;
		}
	}
	return nullptr;
}

struct dt_property *of_find_property(const struct dt_node *np, const char *name, int *lenp)
{
	DevtreeLocked locked;
	return of_find_property_unlocked(np, name, lenp);
}

const void *of_get_property_unlocked(const struct dt_node *np, const char *name, int *lenp)
{
	struct dt_property *pp = of_find_property_unlocked(np, name, lenp);
	return pp ? pp->value : nullptr;
}

const void *of_get_property(const struct dt_node *np, const char *name, int *lenp)
{
	struct dt_property *pp = of_find_property(np, name, lenp);
	return pp ? pp->value : nullptr;
}

bool of_device_is_big_endian(const struct dt_node *np)
{
	return of_find_property(np, "big-endian", nullptr) != nullptr;
}

// ---- Walking ----

struct dt_node *of_get_parent(const struct dt_node *node)
{
	if (!node)
		return nullptr;
	DevtreeLocked locked;
	return of_node_get(node->parent);
}

struct dt_node *of_get_next_parent(struct dt_node *node)
{
	if (!node)
		return nullptr;
	DevtreeLocked locked;
	struct dt_node *parent = of_node_get(node->parent);
	of_node_put(node);
	return parent;
}

struct dt_node *of_get_next_child_unlocked(const struct dt_node *node, struct dt_node *prev)
{
	if (!node)
		return nullptr;
	struct dt_node *next = of_node_get(prev ? prev->sibling : node->child);
	of_node_put(prev);
	return next;
}

struct dt_node *of_get_next_child(const struct dt_node *node, struct dt_node *prev)
{
	DevtreeLocked locked;
	return of_get_next_child_unlocked(node, prev);
}

struct dt_node *of_get_next_available_child(const struct dt_node *node, struct dt_node *prev)
{
	if (!node)
		return nullptr;
	DevtreeLocked locked;
	struct dt_node *next = prev ? prev->sibling : node->child;
	while (next && !of_device_is_available_unlocked(next))
		next = next->sibling;
	of_node_get(next);
	of_node_put(prev);
	return next;
}

struct dt_node *of_get_child_by_name(const struct dt_node *node, const char *name)
{
	struct dt_node *child;
	for_each_child_of_node(node, child)
		if (text_eq_nocase(child->name, name))
			break;
	return child;
}

struct dt_node *of_find_all_nodes(struct dt_node *prev)
{
	DevtreeLocked locked;
	struct dt_node *np = of_node_get(tree_next(prev));
	of_node_put(prev);
	return np;
}

// ---- Whole-tree searches ----

struct dt_node *of_find_node_by_name(struct dt_node *from, const char *name)
{
	return find_after(from, [name](struct dt_node *np) { return text_eq_nocase(np->name, name); });
}

struct dt_node *of_find_node_by_type(struct dt_node *from, const char *type)
{
	return find_after(from, [type](struct dt_node *np) { return text_eq_nocase(np->type, type); });
}

struct dt_node *of_find_compatible_node(struct dt_node *from, const char *type, const char *compat)
{
	return find_after(from, [type, compat](struct dt_node *np) {
		return compatible_score(np, compat, type, nullptr) != 0;
	});
}

struct dt_node *of_find_node_with_property(struct dt_node *from, const char *name)
{
	return find_after(from, [name](struct dt_node *np) {
		return of_find_property_unlocked(np, name, nullptr) != nullptr;
	});
}

struct dt_node *of_find_matching_node_and_match(struct dt_node *from,
                                                const struct dt_match_entry *matches,
                                                const struct dt_match_entry **match)
{
	const struct dt_match_entry *best = nullptr;
	if (match)
		*match = nullptr;
	struct dt_node *np = find_after(from, [matches, &best](struct dt_node *np) {
		best = of_match_node_unlocked(matches, np);
		return best != nullptr;
	});
	if (np && match)
		*match = best;
	return np;
}

// A linear walk: there is no phandle cache.
struct dt_node *of_find_node_by_phandle(u32 handle)
{
	if (!handle)
		return nullptr;
	return find_after(nullptr, [handle](struct dt_node *np) { return np->phandle == handle; });
}

struct dt_node *of_find_node_opts_by_path(const char *path, const char **opts)
{
	if (!path) {
		if (opts)
			*opts = nullptr;
		return nullptr;
	}
	return find_by_path(path, opts, 0);
}

// ---- Matching ----

int of_compatible_score(const struct dt_node *node, const char *compat, const char *type,
                        const char *name)
{
	DevtreeLocked locked;
	return compatible_score(node, compat, type, name);
}

int of_device_is_compatible(const struct dt_node *node, const char *compat)
{
	return of_compatible_score(node, compat, nullptr, nullptr);
}

int of_compatible_list_score(const struct dt_node *node, const char *const *compat)
{
	DevtreeLocked locked;
	int best = 0;
	for (; compat && *compat; compat++)
		best = max(best, compatible_score(node, *compat, nullptr, nullptr));
	return best;
}

int of_machine_is_compatible(const char *compat)
{
	struct dt_node *root = of_find_node_by_path("/");
	int score = root ? of_device_is_compatible(root, compat) : 0;
	of_node_put(root);
	return score;
}

// The entry with the strictly highest score: of equal ones the earliest.
const struct dt_match_entry *of_match_node_unlocked(const struct dt_match_entry *matches,
                                                    const struct dt_node *node)
{
	const struct dt_match_entry *best = nullptr;
	int best_score = 0;
	for (; matches && !is_table_end(matches); matches++) {
		int score = compatible_score(node, matches->compatible, matches->type, matches->name);
		if (score > best_score) {
			best = matches;
			best_score = score;
		}
	}
	return best;
}

const struct dt_match_entry *of_match_node(const struct dt_match_entry *matches,
                                           const struct dt_node *node)
{
	DevtreeLocked locked;
	return of_match_node_unlocked(matches, node);
}

bool of_device_is_available_unlocked(const struct dt_node *node)
{
	if (!node)
		return false;
	int len;
	const char *status = (const char *)of_get_property_unlocked(node, "status", &len);
	if (!status)
		return true;
	if (len <= 0 || strnlen(status, len) >= (size_t)len)
		return false;
	return !strcmp(status, "okay") || !strcmp(status, "ok");
}

bool of_device_is_available(const struct dt_node *node)
{
	DevtreeLocked locked;
	return of_device_is_available_unlocked(node);
}

// The first compatible string without its vendor part ("arm,pl011" gives
// "pl011").
int of_modalias_node(struct dt_node *node, char *modalias, int len)
{
	int cplen;
	const char *compatible = (const char *)of_get_property(node, "compatible", &cplen);
	if (!compatible || cplen <= 0 || strnlen(compatible, cplen) >= (size_t)cplen)
		return -ENODEV;
	const char *p = strchr(compatible, ',');
	if (len > 0)
		strlcpy(modalias, p ? p + 1 : compatible, len);
	return 0;
}

// ---- Phandle lists ----

int of_phandle_iterator_init(struct dt_phandle_iterator *it, const struct dt_node *np,
                             const char *list_name, const char *cells_name, int cell_count)
{
	memset(it, 0, sizeof(*it));
	int size;
	const __be32 *list = (const __be32 *)of_get_property(np, list_name, &size);
	if (!list)
		return -ENOENT;
	it->cells_name = cells_name;
	it->cell_count = cell_count;
	it->parent = np;
	it->list_end = list + size / 4;
	it->phandle_end = list;
	it->cur = list;
	return 0;
}

int of_phandle_iterator_next(struct dt_phandle_iterator *it)
{
	of_node_put(it->node);
	it->node = nullptr;

	if (!it->cur || it->phandle_end >= it->list_end)
		return -ENOENT;

	it->cur = it->phandle_end;
	it->phandle = of_cell(it->cur++);
	u32 count = 0;
	if (it->phandle) {
		it->node = of_find_node_by_phandle(it->phandle);
		if (it->cells_name) {
			if (!it->node) {
				pr_err("%pOF: could not find phandle\n", it->parent);
				goto fail;
			}
			if (!read_cell(it->node, it->cells_name, &count)) {
				pr_err("%pOF: could not get %s for %pOF\n", it->parent, it->cells_name,
				       it->node);
				goto fail;
			}
		} else {
			count = (u32)it->cell_count;
		}
		// Compared as a count of cells: no pointer past the list is formed.
		if (count > (u64)(it->list_end - it->cur)) {
			pr_err("%pOF: arguments longer than property\n", it->parent);
			goto fail;
		}
	}
	it->cur_count = count;
	it->phandle_end = it->cur + count;
	return 0;

fail:
	of_node_put(it->node);
	it->node = nullptr;
	return -EINVAL;
}

int of_phandle_iterator_copy_args(struct dt_phandle_iterator *it, u32 *args, int size)
{
	int count = (int)it->cur_count;
	if (WARN(size < count, "phandle entry of %pOF has %d argument cells, copying %d\n",
	         it->parent, count, size))
		count = size;
	for (int i = 0; i < count; i++)
		args[i] = of_cell(it->cur++);
	return count;
}

int of_parse_phandle_entry(const struct dt_node *np, const char *list_name, const char *cells_name,
                           int cell_count, int index, struct dt_phandle_args *out_args)
{
	struct dt_phandle_iterator it;
	int rc = of_phandle_iterator_init(&it, np, list_name, cells_name, cell_count);
	if (rc)
		return rc;
	for (int cur = 0; (rc = of_phandle_iterator_next(&it)) == 0; cur++) {
		if (cur != index)
			continue;
		if (!it.phandle) {
			rc = -ENOENT;
			break;
		}
		if (out_args) {
			out_args->args_count =
				of_phandle_iterator_copy_args(&it, out_args->args, DT_MAX_PHANDLE_ARGS);
			out_args->node = it.node;
		} else {
			of_node_put(it.node);
		}
		return 0;
	}
	of_node_put(it.node);
	return rc;
}

struct dt_node *of_parse_phandle(const struct dt_node *np, const char *list_name, int index)
{
	struct dt_phandle_args args;
	if (index < 0 || of_parse_phandle_entry(np, list_name, nullptr, 0, index, &args))
		return nullptr;
	return args.node;
}

int of_parse_phandle_with_args(const struct dt_node *np, const char *list_name,
                               const char *cells_name, int index, struct dt_phandle_args *out_args)
{
	if (index < 0)
		return -EINVAL;
	return of_parse_phandle_entry(np, list_name, cells_name, 0, index, out_args);
}

int of_parse_phandle_with_fixed_args(const struct dt_node *np, const char *list_name, int cell_count,
                                     int index, struct dt_phandle_args *out_args)
{
	if (index < 0)
		return -EINVAL;
	return of_parse_phandle_entry(np, list_name, nullptr, cell_count, index, out_args);
}

int of_count_phandle_with_args(const struct dt_node *np, const char *list_name,
                               const char *cells_name)
{
	struct dt_phandle_iterator it;
	int rc = of_phandle_iterator_init(&it, np, list_name, cells_name, 0);
	if (rc)
		return rc;
	int count = 0;
	while ((rc = of_phandle_iterator_next(&it)) == 0)
		count++;
	return rc == -ENOENT ? count : rc;
}

void of_dump_phandle_args(const char *msg, const struct dt_phandle_args *args)
{
	printk(KERN_DEBUG "%s %pOF", msg, args->node);
	for (int i = 0; i < args->args_count; i++)
		printk(KERN_CONT "%c%08x", i ? ',' : ':', args->args[i]);
	printk(KERN_CONT "\n");
}

// ---- Aliases and the console ----

void of_alias_setup(dt_alloc_fn dt_alloc)
{
	dt_aliases_node = of_find_node_by_path("/aliases");
	dt_chosen_node = of_find_node_by_path("/chosen");
	if (!dt_chosen_node)
		dt_chosen_node = of_find_node_by_path("/chosen@0");
	if (dt_chosen_node) {
		const char *name;
		if (of_property_read_string(dt_chosen_node, "stdout-path", &name) &&
		    of_property_read_string(dt_chosen_node, "zorva,stdout-path", &name))
			name = nullptr;
		if (name)
			dt_stdout_node = of_find_node_opts_by_path(name, &dt_stdout_options);
	}
	if (!dt_aliases_node)
		return;

	for (struct dt_property *pp = dt_aliases_node->properties; pp; pp = pp->next) {
		const char *start = pp->name;
		if (!strcmp(start, "name") || !strcmp(start, "phandle") || !strcmp(start, "zorva,phandle"))
			continue;
		const char *path;
		if (of_property_read_string(dt_aliases_node, start, &path))
			continue;
		struct dt_node *np = of_find_node_by_path(path);
		if (!np)
			continue;

		// The stem is the name without its trailing digits; the digits are the id.
		const char *end = start + strlen(start);
		while (end > start && isdigit(end[-1]))
			end--;
		size_t len = end - start;
		int id;
		if (kstrtoint(end, 10, &id) < 0) {
			of_node_put(np);
			continue;
		}
		size_t size = sizeof(struct dt_alias_entry) + len + 1;
		auto *ap = (struct dt_alias_entry *)dt_alloc(size, alignof(struct dt_alias_entry));
		if (!ap) {
			of_node_put(np);
			continue;
		}
		memset(ap, 0, size);
		ap->alias = start;
		ap->node = np;
		ap->id = id;
		memcpy(ap->stem, start, len);
		ap->stem[len] = 0;
		list_add_tail(&ap->link, &dt_alias_list);
		pr_debug("adding DT alias:%s: stem=%s id=%i node=%pOF\n", ap->alias, ap->stem, ap->id, np);
	}
}

int of_alias_get_id(struct dt_node *np, const char *stem)
{
	OfMutexLocked locked;
	struct dt_alias_entry *app;
	list_for_each_entry(app, &dt_alias_list, link) {
		if (!strcmp(app->stem, stem) && app->node == np)
			return app->id;
	}
	return -ENODEV;
}

int of_alias_get_highest_id(const char *stem)
{
	OfMutexLocked locked;
	int id = -ENODEV;
	struct dt_alias_entry *app;
	list_for_each_entry(app, &dt_alias_list, link) {
		if (!strcmp(app->stem, stem) && app->id > id)
			id = app->id;
	}
	return id;
}

bool of_console_check(struct dt_node *dn, char *name, int index)
{
	if (!dn || dn != dt_stdout_node || console_set_on_cmdline)
		return false;
	return !console_add_preferred(name, index, const_cast<char *>(dt_stdout_options));
}

// ---- Cell counts ----

// Read from the parent (the node itself at the root), else from the nearest
// ancestor that declares it; 1 when none does.
int of_n_addr_cells(struct dt_node *np)
{
	u32 cells;
	DevtreeLocked locked;
	do {
		if (np->parent)
			np = np->parent;
		if (read_cell_unlocked(np, "#address-cells", &cells))
			return (int)cells;
	} while (np->parent);
	return 1;
}

int of_n_size_cells(struct dt_node *np)
{
	u32 cells;
	DevtreeLocked locked;
	do {
		if (np->parent)
			np = np->parent;
		if (read_cell_unlocked(np, "#size-cells", &cells))
			return (int)cells;
	} while (np->parent);
	return 1;
}

// ---- CPU and cache nodes ----

struct dt_node *of_get_cpu_node(int cpu, unsigned int *thread)
{
	struct dt_node *np;
	for_each_node_by_type(np, "cpu")
		if (cpu_node_matches(np, cpu, thread))
			return np;
	return nullptr;
}

bool arch_cpu_hwid_matches_default(int cpu, u64 hwid)
{
	return hwid == (u64)cpu;
}

struct dt_node *of_cache_node_next(const struct dt_node *np)
{
	struct dt_node *cache = of_parse_phandle(np, "l2-cache", 0);
	if (!cache)
		cache = of_parse_phandle(np, "next-level-cache", 0);
	if (cache)
		return cache;
	if (np && np->type && !strcmp(np->type, "cpu")) {
		struct dt_node *child;
		for_each_child_of_node(np, child)
			if (child->type && !strcmp(child->type, "cache"))
				return child;
	}
	return nullptr;
}

int of_last_cache_level(unsigned int cpu)
{
	struct device *dev = get_cpu_device(cpu);
	struct dt_node *np = dev ? of_node_get(to_of_node(dev_fwnode(dev)))
	                         : of_get_cpu_node((int)cpu, nullptr);
	struct dt_node *last = nullptr;
	while (np) {
		of_node_put(last);
		last = np;
		np = of_cache_node_next(np);
	}
	u32 level = 0;
	if (last)
		read_cell(last, "cache-level", &level);
	of_node_put(last);
	return (int)level;
}

int of_node_to_nid_default(struct dt_node *np)
{
	return -1;
}

}
