// The registry's registration side: checking and inserting algorithm
// records behind their test larvals, test results, unregistration, and the
// template machinery built on it: templates, instances, spawns (the counted
// links from an instance to the algorithms it is built on) and the removal
// of dependants when an algorithm goes away or a better implementation of
// its name passes its test. Also the template parameter records and the
// generic request queue of asynchronous drivers.
#include "internal.h"
#include <zorva/kmod.h>
#include <zorva/slab.h>
#include <zorva/module.h>
#include <zorva/string.h>
#include <zorva/sprintf.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/panic.h>
#include <zorva/printk.h>
#include <zorva/mm.h>

extern "C" {
LIST_HEAD(crypto_template_list);
}

namespace {

// In FIPS mode code from a module whose signature was not verified must not
// provide algorithms.
void crypto_check_module_sig(struct module *mod)
{
	if (fips_enabled && mod && !mod->sig_ok)
		panic("Module %s signature verification failed in FIPS mode\n", mod->name);
}

int crypto_set_driver_name(struct crypto_alg *alg)
{
	static const char suffix[] = "-generic";
	char *driver_name = alg->driver_name;

	if (*driver_name)
		return 0;

	size_t len = strlcpy(driver_name, alg->name, CRYPTO_MAX_ALG_NAME);
	if (len + sizeof(suffix) > CRYPTO_MAX_ALG_NAME)
		return -ENAMETOOLONG;
	memcpy(driver_name + len, suffix, sizeof(suffix));
	return 0;
}

bool crypto_tmpl_get(struct crypto_template *tmpl) { return try_module_get(tmpl->module); }
void crypto_tmpl_put(struct crypto_template *tmpl) { module_put(tmpl->module); }

void crypto_free_instance(struct crypto_instance *inst)
{
	if (!inst->alg.type || !inst->alg.type->free_instance) {
		inst->tmpl->free(inst);
		return;
	}
	inst->alg.type->free_instance(inst);
}

void crypto_destroy_instance(struct crypto_alg *alg)
{
	struct crypto_instance *inst = container_of(alg, struct crypto_instance, alg);
	struct crypto_template *tmpl = inst->tmpl;

	crypto_free_instance(inst);
	crypto_tmpl_put(tmpl);
}

// Retires an instance: marks it dead and moves its record onto `list` to be
// freed once the lock is dropped.
void crypto_remove_instance(struct crypto_instance *inst, struct list_head *list)
{
	struct crypto_template *tmpl = inst->tmpl;

	if (crypto_is_dead(&inst->alg))
		return;
	inst->alg.flags |= ALG_DEAD;

	if (hash_chain_unhashed(&inst->inst_list))
		return;
	if (!tmpl || !crypto_tmpl_get(tmpl))
		return;

	crypto_notify(MSG_ALG_UNREGISTER, &inst->alg);
	list_move(&inst->alg.alg_list, list);
	hash_chain_del(&inst->inst_list);
	inst->alg.destroy = crypto_destroy_instance;

	BUG_ON(!list_empty(&inst->alg.users));
}

// One step back up the depth-first walk of crypto_remove_spawns: the spawn
// on top of the stack is done; its successor on the stack learns which
// algorithm it stays attached to; the walk continues with the successor's
// instance users, or with `top` when the stack is empty.
struct list_head *crypto_more_spawns(struct crypto_alg *alg, struct list_head *stack, struct list_head *top,
                                     struct list_head *secondary)
{
	if (list_empty(stack))
		return nullptr;

	struct crypto_spawn *spawn = list_first_entry(stack, struct crypto_spawn, spawn_list);
	struct crypto_spawn *n = list_next_entry(spawn, spawn_list);

	if (spawn->alg && &n->spawn_list != stack && !n->alg)
		n->alg = (n->spawn_list.next == stack) ? alg : &list_next_entry(n, spawn_list)->inst->alg;

	list_move(&spawn->spawn_list, secondary);
	return &n->spawn_list == stack ? top : &n->inst->alg.users;
}

} // namespace

extern "C" bool crypto_alg_linked(struct crypto_alg *alg)
{
	// A static record that was never registered has a zeroed link; an
	// unregistered one an empty link.
	return alg->alg_list.next && !list_empty(&alg->alg_list);
}

extern "C" int crypto_alg_check(struct crypto_alg *alg)
{
	crypto_check_module_sig(alg->module);

	if (alg->alignmask & (alg->alignmask + 1))
		return -EINVAL;
	if (alg->blocksize > PAGE_SIZE / 8)
		return -EINVAL;
	if (alg->priority < 0)
		return -EINVAL;

	atomic_set(&alg->refcnt, 1);
	return crypto_set_driver_name(alg);
}

extern "C" struct crypto_larval *__crypto_register_alg(struct crypto_alg *alg)
{
	struct crypto_alg *q;
	struct crypto_larval *larval;
	int ret = -EAGAIN;

	if (crypto_is_dead(alg))
		goto err;

	ret = -EEXIST;
	list_for_each_entry(q, &crypto_alg_list, alg_list) {
		if (q == alg)
			goto err;
		if (crypto_is_moribund(q))
			continue;
		if (crypto_is_larval(q)) {
			if (!strcmp(alg->driver_name, q->driver_name))
				goto err;
			continue;
		}
		if (!strcmp(q->driver_name, alg->name) || !strcmp(q->name, alg->driver_name))
			goto err;
	}

	// Only now, with the record known to be new: its users list starts
	// empty and a test must be passed again.
	INIT_LIST_HEAD(&alg->users);
	alg->flags &= ~ALG_TESTED;

	larval = crypto_larval_alloc(alg->name, alg->flags | ALG_TESTED, 0);
	if (IS_ERR(larval))
		return larval;

	ret = -ENOENT;
	larval->adult = crypto_mod_get(alg);
	if (!larval->adult) {
		kfree(larval);
		goto err;
	}

	atomic_set(&larval->alg.refcnt, 1);
	memcpy(larval->alg.driver_name, alg->driver_name, CRYPTO_MAX_ALG_NAME);
	larval->alg.priority = alg->priority;

	list_add(&alg->alg_list, &crypto_alg_list);
	list_add(&larval->alg.alg_list, &crypto_alg_list);
	return larval;

err:
	return (struct crypto_larval *)ERR_PTR(ret);
}

extern "C" void crypto_wait_for_test(struct crypto_larval *larval)
{
	int err = crypto_probing_notify(MSG_ALG_REGISTER, larval->adult);
	if (err != NOTIFY_STOP) {
		if (WARN_ON(err != NOTIFY_DONE))
			goto out;
		// Nobody tests algorithms: the new one passes at once.
		crypto_alg_tested(larval->alg.driver_name, 0);
	}

	err = wait_for_completion_killable(&larval->completion);
	WARN_ON(err);
out:
	crypto_larval_kill(&larval->alg);
}

extern "C" void crypto_alg_tested(const char *name, int err)
{
	struct crypto_larval *test = nullptr;
	struct crypto_alg *alg, *q;
	LIST_HEAD(list);

	down_write(&crypto_alg_sem);
	list_for_each_entry(q, &crypto_alg_list, alg_list) {
		if (crypto_is_moribund(q) || !crypto_is_larval(q))
			continue;
		if (!strcmp(q->driver_name, name)) {
			test = container_of(q, struct crypto_larval, alg);
			break;
		}
	}
	if (!test) {
		pr_err("alg: Unexpected test result for %s: %d\n", name, err);
		up_write(&crypto_alg_sem);
		return;
	}

	test->alg.flags |= ALG_DEAD;
	alg = test->adult;
	if (err || !crypto_alg_linked(alg))
		goto complete;

	alg->flags |= ALG_TESTED;

	list_for_each_entry(q, &crypto_alg_list, alg_list) {
		if (q == alg || crypto_is_moribund(q))
			continue;

		if (crypto_is_larval(q)) {
			struct crypto_larval *larval = container_of(q, struct crypto_larval, alg);

			// A waiting look-up of this name gets the new algorithm.
			if (strcmp(alg->name, q->name) && strcmp(alg->driver_name, q->name))
				continue;
			if (larval->adult)
				continue;
			if ((q->flags ^ alg->flags) & larval->mask)
				continue;
			if (!crypto_mod_get(alg))
				continue;
			larval->adult = alg;
			continue;
		}

		if (strcmp(alg->name, q->name))
			continue;
		if (strcmp(alg->driver_name, q->driver_name) && q->priority > alg->priority)
			continue;
		// Instances built on an older or weaker implementation are
		// rebuilt on the new one.
		crypto_remove_spawns(q, &list, alg);
	}

complete:
	complete_all(&test->completion);
	up_write(&crypto_alg_sem);
	crypto_remove_final(&list);
}

extern "C" void crypto_remove_spawns(struct crypto_alg *alg, struct list_head *list, struct crypto_alg *nalg)
{
	u32 new_type = (nalg ? nalg : alg)->flags;
	struct crypto_spawn *spawn, *n;
	LIST_HEAD(secondary);
	LIST_HEAD(top);
	LIST_HEAD(stack);
	struct list_head *spawns = &alg->users;

	// Spawns that would not accept the replacement stay where they are.
	list_for_each_entry_safe(spawn, n, spawns, spawn_list) {
		if ((spawn->alg->flags ^ new_type) & spawn->mask)
			continue;
		list_move(&spawn->spawn_list, &top);
	}

	spawns = &top;
	do {
		while (!list_empty(spawns)) {
			spawn = list_first_entry(spawns, struct crypto_spawn, spawn_list);
			struct crypto_instance *inst = spawn->inst;

			BUG_ON(&inst->alg == alg);
			list_move(&spawn->spawn_list, &stack);
			if (&inst->alg == nalg)
				break;

			spawn->alg = nullptr;
			spawns = &inst->alg.users;
			// An instance whose spawns were set up but which was never
			// registered has no users (its list was never initialised).
			if (!spawns->next)
				break;
		}
	} while ((spawns = crypto_more_spawns(alg, &stack, &top, &secondary)));

	list_for_each_entry_safe(spawn, n, &secondary, spawn_list) {
		if (spawn->alg)
			list_move(&spawn->spawn_list, &spawn->alg->users);
		else
			crypto_remove_instance(spawn->inst, list);
	}
}

extern "C" void crypto_remove_final(struct list_head *list)
{
	struct crypto_alg *alg, *n;

	list_for_each_entry_safe(alg, n, list, alg_list) {
		list_del_init(&alg->alg_list);
		crypto_alg_put(alg);
	}
}

extern "C" int crypto_remove_alg(struct crypto_alg *alg, struct list_head *list)
{
	if (unlikely(!crypto_alg_linked(alg)))
		return -ENOENT;

	alg->flags |= ALG_DEAD;
	crypto_notify(MSG_ALG_UNREGISTER, alg);
	list_del_init(&alg->alg_list);
	crypto_remove_spawns(alg, list, nullptr);
	return 0;
}

extern "C" int crypto_register_alg(struct crypto_alg *alg)
{
	// A record already registered is refused before anything of it changes.
	down_read(&crypto_alg_sem);
	bool linked = crypto_alg_linked(alg);
	up_read(&crypto_alg_sem);
	if (linked)
		return -EEXIST;

	alg->flags &= ~ALG_DEAD;
	int err = crypto_alg_check(alg);
	if (err)
		return err;

	down_write(&crypto_alg_sem);
	struct crypto_larval *larval = __crypto_register_alg(alg);
	up_write(&crypto_alg_sem);
	if (IS_ERR(larval))
		return (int)PTR_ERR(larval);

	crypto_wait_for_test(larval);
	return 0;
}

extern "C" int crypto_unregister_alg(struct crypto_alg *alg)
{
	LIST_HEAD(list);

	down_write(&crypto_alg_sem);
	int ret = crypto_remove_alg(alg, &list);
	up_write(&crypto_alg_sem);
	if (ret)
		return ret;

	// Users must have freed their transforms first.
	BUG_ON(atomic_read(&alg->refcnt) != 1);
	if (alg->destroy)
		alg->destroy(alg);

	crypto_remove_final(&list);
	return 0;
}

extern "C" int crypto_register_algs(struct crypto_alg *algs, int count)
{
	int i, ret;

	for (i = 0; i < count; i++) {
		ret = crypto_register_alg(&algs[i]);
		if (ret)
			goto err;
	}
	return 0;

err:
	for (--i; i >= 0; --i)
		crypto_unregister_alg(&algs[i]);
	return ret;
}

extern "C" int crypto_unregister_algs(struct crypto_alg *algs, int count)
{
	for (int i = 0; i < count; i++) {
		int ret = crypto_unregister_alg(&algs[i]);
		if (ret)
			pr_err("Failed to unregister %s %s: %d\n", algs[i].driver_name, algs[i].name, ret);
	}
	return 0;
}

// ---- Templates ----

extern "C" int crypto_register_template(struct crypto_template *tmpl)
{
	struct crypto_template *q;
	int err = -EEXIST;

	crypto_check_module_sig(tmpl->module);

	down_write(&crypto_alg_sem);
	list_for_each_entry(q, &crypto_template_list, tmpl_list) {
		if (q == tmpl)
			goto out;
	}
	list_add(&tmpl->tmpl_list, &crypto_template_list);
	crypto_notify(MSG_TMPL_REGISTER, tmpl);
	err = 0;
out:
	up_write(&crypto_alg_sem);
	return err;
}

extern "C" void crypto_unregister_template(struct crypto_template *tmpl)
{
	struct crypto_instance *inst;
	struct hash_chain_node *node, *next;
	LIST_HEAD(users);

	down_write(&crypto_alg_sem);

	BUG_ON(!tmpl->tmpl_list.next || list_empty(&tmpl->tmpl_list));
	list_del_init(&tmpl->tmpl_list);

	for (node = tmpl->instances.first; node; node = node->next) {
		inst = container_of(node, struct crypto_instance, inst_list);
		int err = crypto_remove_alg(&inst->alg, &users);
		BUG_ON(err);
	}

	crypto_notify(MSG_TMPL_UNREGISTER, tmpl);
	up_write(&crypto_alg_sem);

	for (node = tmpl->instances.first; node; node = next) {
		next = node->next;
		inst = container_of(node, struct crypto_instance, inst_list);
		BUG_ON(atomic_read(&inst->alg.refcnt) != 1);
		crypto_free_instance(inst);
	}
	crypto_remove_final(&users);
}

namespace {

struct crypto_template *__crypto_lookup_template(const char *name)
{
	struct crypto_template *q, *tmpl = nullptr;

	down_read(&crypto_alg_sem);
	list_for_each_entry(q, &crypto_template_list, tmpl_list) {
		if (strcmp(q->name, name))
			continue;
		if (unlikely(!crypto_tmpl_get(q)))
			continue;
		tmpl = q;
		break;
	}
	up_read(&crypto_alg_sem);
	return tmpl;
}

} // namespace

extern "C" struct crypto_template *crypto_lookup_template(const char *name)
{
	struct crypto_template *tmpl = __crypto_lookup_template(name);
	if (!tmpl) {
		request_module("crypto-%s", name);
		tmpl = __crypto_lookup_template(name);
	}
	return tmpl;
}

// ---- Instances ----

extern "C" int crypto_register_instance(struct crypto_template *tmpl, struct crypto_instance *inst)
{
	int err = crypto_alg_check(&inst->alg);
	if (err)
		return err;

	inst->alg.module = tmpl->module;
	inst->alg.flags |= ALG_INSTANCE;

	if (unlikely(!crypto_mod_get(&inst->alg)))
		return -EAGAIN;

	down_write(&crypto_alg_sem);
	struct crypto_larval *larval = __crypto_register_alg(&inst->alg);
	if (!IS_ERR(larval)) {
		hash_chain_add_head(&inst->inst_list, &tmpl->instances);
		inst->tmpl = tmpl;
	}
	up_write(&crypto_alg_sem);

	if (IS_ERR(larval)) {
		err = (int)PTR_ERR(larval);
	} else {
		crypto_wait_for_test(larval);
		// An instance that failed its test is taken away again.
		if (!(inst->alg.flags & ALG_TESTED))
			crypto_unregister_instance(inst);
		err = 0;
	}

	crypto_mod_put(&inst->alg);
	return err;
}

extern "C" int crypto_unregister_instance(struct crypto_instance *inst)
{
	LIST_HEAD(list);

	down_write(&crypto_alg_sem);
	crypto_remove_spawns(&inst->alg, &list, nullptr);
	crypto_remove_instance(inst, &list);
	up_write(&crypto_alg_sem);

	crypto_remove_final(&list);
	return 0;
}

extern "C" int crypto_inst_setname(struct crypto_instance *inst, const char *name, struct crypto_alg *alg)
{
	if (snprintf(inst->alg.name, CRYPTO_MAX_ALG_NAME, "%s(%s)", name, alg->name) >= CRYPTO_MAX_ALG_NAME)
		return -ENAMETOOLONG;
	if (snprintf(inst->alg.driver_name, CRYPTO_MAX_ALG_NAME, "%s(%s)", name, alg->driver_name) >=
	    CRYPTO_MAX_ALG_NAME)
		return -ENAMETOOLONG;
	return 0;
}

extern "C" void *crypto_alloc_instance2(const char *name, struct crypto_alg *alg, unsigned int head)
{
	char *p = (char *)kzalloc(head + sizeof(struct crypto_instance) + sizeof(struct crypto_spawn), GFP_KERNEL);
	if (!p)
		return ERR_PTR(-ENOMEM);

	struct crypto_instance *inst = (struct crypto_instance *)(p + head);
	int err = crypto_inst_setname(inst, name, alg);
	if (err) {
		kfree(p);
		return ERR_PTR(err);
	}
	return p;
}

extern "C" struct crypto_instance *crypto_alloc_instance(const char *name, struct crypto_alg *alg)
{
	struct crypto_instance *inst = (struct crypto_instance *)crypto_alloc_instance2(name, alg, 0);
	if (IS_ERR(inst))
		return inst;

	struct crypto_spawn *spawn = (struct crypto_spawn *)crypto_instance_ctx(inst);
	int err = crypto_init_spawn(spawn, alg, inst, CRYPTO_ALG_TYPE_MASK | ALG_ASYNC);
	if (err) {
		kfree(inst);
		return (struct crypto_instance *)ERR_PTR(err);
	}
	return inst;
}

// ---- Spawns ----

extern "C" int crypto_init_spawn(struct crypto_spawn *spawn, struct crypto_alg *alg, struct crypto_instance *inst,
                                 u32 mask)
{
	int err = -EAGAIN;

	if (WARN_ON_ONCE(!inst))
		return -EINVAL;

	spawn->inst = inst;
	spawn->mask = mask;

	down_write(&crypto_alg_sem);
	if (!crypto_is_moribund(alg)) {
		list_add(&spawn->spawn_list, &alg->users);
		spawn->alg = alg;
		err = 0;
	}
	up_write(&crypto_alg_sem);
	return err;
}

extern "C" int crypto_init_spawn2(struct crypto_spawn *spawn, struct crypto_alg *alg, struct crypto_instance *inst,
                                  const struct crypto_type *frontend)
{
	if ((alg->flags ^ frontend->type_bits) & frontend->mask_set)
		return -EINVAL;

	spawn->frontend = frontend;
	return crypto_init_spawn(spawn, alg, inst, frontend->mask_set);
}

extern "C" int crypto_grab_spawn(struct crypto_spawn *spawn, const char *name, u32 type, u32 mask)
{
	struct crypto_alg *alg = crypto_find_alg(name, spawn->frontend, type, mask);
	if (IS_ERR(alg))
		return (int)PTR_ERR(alg);

	int err = crypto_init_spawn(spawn, alg, spawn->inst, mask);
	crypto_mod_put(alg);
	return err;
}

extern "C" void crypto_drop_spawn(struct crypto_spawn *spawn)
{
	if (!spawn->alg)
		return;

	down_write(&crypto_alg_sem);
	list_del(&spawn->spawn_list);
	up_write(&crypto_alg_sem);
}

namespace {

// The spawn's algorithm with a reference, or -EAGAIN when it was detached
// or is going away.
struct crypto_alg *crypto_spawn_alg(struct crypto_spawn *spawn)
{
	struct crypto_alg *shoot = nullptr;

	down_read(&crypto_alg_sem);
	struct crypto_alg *alg = spawn->alg;
	if (alg && !crypto_mod_get(alg)) {
		shoot = alg;
		alg = nullptr;
	}
	up_read(&crypto_alg_sem);

	if (shoot)
		crypto_shoot_alg(shoot);
	return alg ? alg : (struct crypto_alg *)ERR_PTR(-EAGAIN);
}

} // namespace

extern "C" struct crypto_tfm *crypto_spawn_tfm(struct crypto_spawn *spawn, u32 type, u32 mask)
{
	struct crypto_alg *alg = crypto_spawn_alg(spawn);
	if (IS_ERR(alg))
		return (struct crypto_tfm *)alg;

	struct crypto_tfm *tfm = (struct crypto_tfm *)ERR_PTR(-EINVAL);
	if (likely(!((alg->flags ^ type) & mask)))
		tfm = __crypto_alloc_tfm(alg, type, mask);
	if (IS_ERR(tfm))
		crypto_mod_put(alg);
	return tfm;
}

extern "C" void *crypto_spawn_tfm2(struct crypto_spawn *spawn)
{
	struct crypto_alg *alg = crypto_spawn_alg(spawn);
	if (IS_ERR(alg))
		return alg;

	void *tfm = crypto_create_tfm(alg, spawn->frontend);
	if (IS_ERR(tfm))
		crypto_mod_put(alg);
	return tfm;
}

// ---- Template parameters ----

extern "C" struct crypto_attr_type *crypto_get_attr_type(struct rtattr_header **tb)
{
	struct rtattr_header *rta = tb[0];

	if (!rta)
		return (struct crypto_attr_type *)ERR_PTR(-ENOENT);
	if (RTA_PAYLOAD(rta) < (int)sizeof(struct crypto_attr_type))
		return (struct crypto_attr_type *)ERR_PTR(-EINVAL);
	if (rta->rta_type != ATTR_TYPE)
		return (struct crypto_attr_type *)ERR_PTR(-EINVAL);
	return (struct crypto_attr_type *)RTA_DATA(rta);
}

extern "C" int crypto_check_attr_type(struct rtattr_header **tb, u32 type)
{
	struct crypto_attr_type *algt = crypto_get_attr_type(tb);
	if (IS_ERR(algt))
		return (int)PTR_ERR(algt);
	if ((algt->type ^ type) & algt->mask)
		return -EINVAL;
	return 0;
}

extern "C" const char *crypto_attr_alg_name(struct rtattr_header *rta)
{
	if (!rta)
		return (const char *)ERR_PTR(-ENOENT);
	if (RTA_PAYLOAD(rta) < (int)sizeof(struct crypto_attr_alg))
		return (const char *)ERR_PTR(-EINVAL);
	if (rta->rta_type != ATTR_ALG)
		return (const char *)ERR_PTR(-EINVAL);

	struct crypto_attr_alg *alga = (struct crypto_attr_alg *)RTA_DATA(rta);
	alga->name[CRYPTO_MAX_ALG_NAME - 1] = 0;
	return alga->name;
}

extern "C" struct crypto_alg *crypto_attr_alg2(struct rtattr_header *rta, const struct crypto_type *frontend,
                                               u32 type, u32 mask)
{
	const char *name = crypto_attr_alg_name(rta);
	if (IS_ERR(name))
		return (struct crypto_alg *)name;
	return crypto_find_alg(name, frontend, type, mask);
}

extern "C" int crypto_attr_u32(struct rtattr_header *rta, u32 *num)
{
	if (!rta)
		return -ENOENT;
	if (RTA_PAYLOAD(rta) < (int)sizeof(struct crypto_attr_u32))
		return -EINVAL;
	if (rta->rta_type != ATTR_U32)
		return -EINVAL;

	*num = ((struct crypto_attr_u32 *)RTA_DATA(rta))->num;
	return 0;
}

// ---- The request queue ----

extern "C" void crypto_init_queue(struct crypto_queue *queue, unsigned int max_qlen)
{
	INIT_LIST_HEAD(&queue->req_list);
	queue->backlog = &queue->req_list;
	queue->qlen = 0;
	queue->max_qlen = max_qlen;
}

extern "C" int crypto_enqueue_request(struct crypto_queue *queue, struct crypto_async_request *request)
{
	int err = -EINPROGRESS;

	if (unlikely(queue->qlen >= queue->max_qlen)) {
		if (!(request->flags & REQ_MAY_BACKLOG))
			return -EBUSY;
		err = -EBUSY;
		if (queue->backlog == &queue->req_list)
			queue->backlog = &request->req_link;
	}

	queue->qlen++;
	list_add_tail(&request->req_link, &queue->req_list);
	return err;
}

extern "C" struct crypto_async_request *crypto_dequeue_request(struct crypto_queue *queue)
{
	if (unlikely(!queue->qlen))
		return nullptr;

	queue->qlen--;
	if (queue->backlog != &queue->req_list)
		queue->backlog = queue->backlog->next;

	struct list_head *request = queue->req_list.next;
	list_del(request);
	return list_entry(request, struct crypto_async_request, req_link);
}

extern "C" int crypto_tfm_in_queue(struct crypto_queue *queue, struct crypto_tfm *tfm)
{
	struct crypto_async_request *req;

	list_for_each_entry(req, &queue->req_list, req_link) {
		if (req->tfm == tfm)
			return 1;
	}
	return 0;
}
