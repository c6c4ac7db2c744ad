// The registry's look-up side: the global algorithm list and its semaphore,
// the search by name with type and mask, larvals (the placeholders that hold
// a name while the crypto manager builds an algorithm, and on which other
// requesters wait), module references of algorithms, and the allocation and
// destruction of transforms, legacy and through a frontend.
#include "internal.h"
#include <zorva/kmod.h>
#include <zorva/slab.h>
#include <zorva/sched.h>
#include <zorva/module.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/jiffies.h>

extern "C" {
LIST_HEAD(crypto_alg_list);
struct rw_semaphore crypto_alg_sem = __RWSEM_INITIALIZER(crypto_alg_sem);
struct blocking_notifier_head crypto_chain = BLOCKING_NOTIFIER_INIT(crypto_chain);
}

extern "C" struct crypto_alg *crypto_mod_get(struct crypto_alg *alg)
{
	return try_module_get(alg->module) ? crypto_alg_get(alg) : nullptr;
}

extern "C" void crypto_mod_put(struct crypto_alg *alg)
{
	struct module *module = alg->module;

	crypto_alg_put(alg);
	module_put(module);
}

namespace {

struct crypto_larval *to_larval(struct crypto_alg *alg) { return container_of(alg, struct crypto_larval, alg); }

// The search of the list (caller holds crypto_alg_sem): an exact driver-name
// match wins at once; among generic-name matches the highest priority wins,
// and among equal priorities the most recently registered (the list is
// newest first).
struct crypto_alg *crypto_alg_search(const char *name, u32 type, u32 mask)
{
	struct crypto_alg *q, *alg = nullptr;
	int best = -2;

	list_for_each_entry(q, &crypto_alg_list, alg_list) {
		if (crypto_is_moribund(q))
			continue;
		if ((q->flags ^ type) & mask)
			continue;
		if (crypto_is_larval(q) && !crypto_is_test_larval(to_larval(q)) && to_larval(q)->mask != mask)
			continue;

		bool exact = !strcmp(q->driver_name, name);
		bool fuzzy = !strcmp(q->name, name);
		if (!exact && !(fuzzy && q->priority > best))
			continue;
		if (unlikely(!crypto_mod_get(q)))
			continue;

		best = q->priority;
		if (alg)
			crypto_mod_put(alg);
		alg = q;
		if (exact)
			break;
	}
	return alg;
}

void crypto_larval_destroy(struct crypto_alg *alg)
{
	struct crypto_larval *larval = to_larval(alg);

	BUG_ON(!crypto_is_larval(alg));
	if (larval->adult)
		crypto_mod_put(larval->adult);
	kfree(larval);
}

// Waits for a larval to be resolved; the waiter's reference on it is
// dropped in every case.
struct crypto_alg *crypto_larval_await(struct crypto_alg *alg)
{
	struct crypto_larval *larval = to_larval(alg);
	long timeout = wait_for_completion_killable_timeout(&larval->completion, CRYPTO_LARVAL_WAIT_TICKS);

	alg = larval->adult;
	if (timeout < 0)
		alg = (struct crypto_alg *)ERR_PTR(-EINTR);
	else if (!timeout)
		alg = (struct crypto_alg *)ERR_PTR(-ETIMEDOUT);
	else if (!alg)
		alg = (struct crypto_alg *)ERR_PTR(-ENOENT);
	else if (crypto_is_test_larval(larval) && !(alg->flags & ALG_TESTED))
		alg = (struct crypto_alg *)ERR_PTR(-EAGAIN);
	else if (!crypto_mod_get(alg))
		alg = (struct crypto_alg *)ERR_PTR(-EAGAIN);
	crypto_mod_put(&larval->alg);
	return alg;
}

// Puts a fresh lookup larval for the name on the list, unless a record
// appeared meanwhile.
struct crypto_alg *crypto_larval_add(const char *name, u32 type, u32 mask)
{
	struct crypto_larval *larval = crypto_larval_alloc(name, type, mask);
	if (IS_ERR(larval))
		return (struct crypto_alg *)larval;

	atomic_set(&larval->alg.refcnt, 2);

	down_write(&crypto_alg_sem);
	struct crypto_alg *alg = crypto_alg_search(name, type, mask);
	if (!alg) {
		alg = &larval->alg;
		list_add(&alg->alg_list, &crypto_alg_list);
	}
	up_write(&crypto_alg_sem);

	if (alg != &larval->alg) {
		kfree(larval);
		if (crypto_is_larval(alg))
			alg = crypto_larval_await(alg);
	}
	return alg;
}

// The context a legacy transform needs.
unsigned int crypto_ctxsize(struct crypto_alg *alg, u32 type, u32 mask)
{
	const struct crypto_type *type_obj = alg->type;
	unsigned int len = alg->alignmask & ~(CRYPTO_MINALIGN - 1);

	if (type_obj)
		return len + type_obj->ctx_size(alg, type, mask);

	switch (alg->flags & CRYPTO_ALG_TYPE_MASK) {
	case CRYPTO_ALG_TYPE_CIPHER:
	case CRYPTO_ALG_TYPE_COMPRESS:
		return len + alg->ctxsize;
	default:
		BUG();
	}
}

int crypto_init_ops(struct crypto_tfm *tfm, u32 type, u32 mask)
{
	const struct crypto_type *type_obj = tfm->alg->type;

	if (type_obj)
		return type_obj->init_ops(tfm, type, mask);

	switch (crypto_tfm_alg_type(tfm)) {
	case CRYPTO_ALG_TYPE_CIPHER:
		return crypto_init_cipher_ops(tfm);
	case CRYPTO_ALG_TYPE_COMPRESS:
		return crypto_init_compress_ops(tfm);
	default:
		BUG();
	}
}

// The kind destructor a frontend installed.
void crypto_exit_ops(struct crypto_tfm *tfm)
{
	if (tfm->alg->type && tfm->exit)
		tfm->exit(tfm);
}

} // namespace

extern "C" struct crypto_larval *crypto_larval_alloc(const char *name, u32 type, u32 mask)
{
	struct crypto_larval *larval = (struct crypto_larval *)kzalloc(sizeof(*larval), GFP_KERNEL);
	if (!larval)
		return (struct crypto_larval *)ERR_PTR(-ENOMEM);

	larval->mask = mask;
	larval->alg.flags = ALG_LARVAL | type;
	larval->alg.priority = -1;
	larval->alg.destroy = crypto_larval_destroy;
	strlcpy(larval->alg.name, name, CRYPTO_MAX_ALG_NAME);
	init_completion(&larval->completion);
	return larval;
}

extern "C" void crypto_larval_kill(struct crypto_alg *alg)
{
	struct crypto_larval *larval = to_larval(alg);

	down_write(&crypto_alg_sem);
	list_del(&alg->alg_list);
	up_write(&crypto_alg_sem);
	complete_all(&larval->completion);
	crypto_alg_put(alg);
}

extern "C" struct crypto_alg *crypto_alg_lookup(const char *name, u32 type, u32 mask)
{
	down_read(&crypto_alg_sem);
	struct crypto_alg *alg = crypto_alg_search(name, type, mask);
	up_read(&crypto_alg_sem);
	return alg;
}

extern "C" struct crypto_alg *crypto_larval_lookup(const char *name, u32 type, u32 mask)
{
	if (!name)
		return (struct crypto_alg *)ERR_PTR(-ENOENT);

	type &= ~(ALG_LARVAL | ALG_DEAD);
	mask &= ~(ALG_LARVAL | ALG_DEAD);

	struct crypto_alg *alg = crypto_alg_lookup(name, type, mask);
	if (!alg) {
		request_module("crypto-%s", name);
		// The "-all" aliases also cover implementations that need a
		// fallback; a request that excludes those does not load them.
		if (!((type ^ ALG_NEED_FALLBACK) & mask & ALG_NEED_FALLBACK))
			request_module("crypto-%s-all", name);
		alg = crypto_alg_lookup(name, type, mask);
	}

	if (alg)
		return crypto_is_larval(alg) ? crypto_larval_await(alg) : alg;
	return crypto_larval_add(name, type, mask);
}

extern "C" int crypto_probing_notify(unsigned long val, void *v)
{
	int ok = blocking_notifier_call_chain(&crypto_chain, val, v);
	if (ok == NOTIFY_DONE) {
		request_module("cryptomgr");
		ok = blocking_notifier_call_chain(&crypto_chain, val, v);
	}
	return ok;
}

extern "C" struct crypto_alg *crypto_alg_mod_lookup(const char *name, u32 type, u32 mask)
{
	// Only tested algorithms, or larvals for them, are wanted unless the
	// caller says otherwise; internal algorithms only on request.
	if (!((type | mask) & ALG_TESTED)) {
		type |= ALG_TESTED;
		mask |= ALG_TESTED;
	}
	if (!((type | mask) & ALG_INTERNAL))
		mask |= ALG_INTERNAL;

	struct crypto_alg *larval = crypto_larval_lookup(name, type, mask);
	if (IS_ERR(larval) || !crypto_is_larval(larval))
		return larval;

	struct crypto_alg *alg;
	if (crypto_probing_notify(MSG_ALG_REQUEST, larval) == NOTIFY_STOP) {
		alg = crypto_larval_await(larval);
	} else {
		crypto_mod_put(larval);
		alg = (struct crypto_alg *)ERR_PTR(-ENOENT);
	}
	crypto_larval_kill(larval);
	return alg;
}

extern "C" void crypto_shoot_alg(struct crypto_alg *alg)
{
	down_write(&crypto_alg_sem);
	alg->flags |= ALG_DYING;
	up_write(&crypto_alg_sem);
}

extern "C" struct crypto_tfm *__crypto_alloc_tfm(struct crypto_alg *alg, u32 type, u32 mask)
{
	unsigned int tfm_size = sizeof(struct crypto_tfm) + crypto_ctxsize(alg, type, mask);
	struct crypto_tfm *tfm = (struct crypto_tfm *)kzalloc(tfm_size, GFP_KERNEL);
	int err;

	if (!tfm)
		return (struct crypto_tfm *)ERR_PTR(-ENOMEM);

	tfm->alg = alg;
	err = crypto_init_ops(tfm, type, mask);
	if (err)
		goto out_free;

	if (!tfm->exit && alg->init) {
		err = alg->init(tfm);
		if (err) {
			crypto_exit_ops(tfm);
			goto out_free;
		}
	}
	return tfm;

out_free:
	if (err == -EAGAIN)
		crypto_shoot_alg(alg);
	kzfree(tfm);
	return (struct crypto_tfm *)ERR_PTR(err);
}

extern "C" struct crypto_tfm *crypto_alloc_base(const char *alg_name, u32 type, u32 mask)
{
	for (;;) {
		struct crypto_alg *alg = crypto_alg_mod_lookup(alg_name, type, mask);
		int err;

		if (IS_ERR(alg)) {
			err = (int)PTR_ERR(alg);
		} else {
			struct crypto_tfm *tfm = __crypto_alloc_tfm(alg, type, mask);
			if (!IS_ERR(tfm))
				return tfm;
			crypto_mod_put(alg);
			err = (int)PTR_ERR(tfm);
		}

		if (err != -EAGAIN)
			return (struct crypto_tfm *)ERR_PTR(err);
		if (fatal_signal_pending(current))
			return (struct crypto_tfm *)ERR_PTR(-EINTR);
	}
}

extern "C" unsigned int crypto_alg_extsize(struct crypto_alg *alg)
{
	return alg->ctxsize + (alg->alignmask & ~(CRYPTO_MINALIGN - 1));
}

extern "C" void *crypto_create_tfm(struct crypto_alg *alg, const struct crypto_type *frontend)
{
	unsigned int tfmsize = frontend->head_size;
	unsigned int total = tfmsize + sizeof(struct crypto_tfm) + frontend->ext_size(alg);
	char *mem = (char *)kzalloc(total, GFP_KERNEL);
	int err;

	if (!mem)
		return ERR_PTR(-ENOMEM);

	struct crypto_tfm *tfm = (struct crypto_tfm *)(mem + tfmsize);
	tfm->alg = alg;

	err = frontend->init_tfm(tfm);
	if (err)
		goto out_free;

	if (!tfm->exit && alg->init) {
		err = alg->init(tfm);
		if (err) {
			crypto_exit_ops(tfm);
			goto out_free;
		}
	}
	return mem;

out_free:
	if (err == -EAGAIN)
		crypto_shoot_alg(alg);
	kzfree(mem);
	return ERR_PTR(err);
}

extern "C" struct crypto_alg *crypto_find_alg(const char *alg_name, const struct crypto_type *frontend, u32 type,
                                              u32 mask)
{
	if (frontend) {
		type &= frontend->mask_clear;
		type |= frontend->type_bits;
		mask &= frontend->mask_clear;
		mask |= frontend->mask_set;
		if (frontend->lookup)
			return frontend->lookup(alg_name, type, mask);
	}
	return crypto_alg_mod_lookup(alg_name, type, mask);
}

extern "C" void *crypto_alloc_tfm(const char *alg_name, const struct crypto_type *frontend, u32 type, u32 mask)
{
	for (;;) {
		struct crypto_alg *alg = crypto_find_alg(alg_name, frontend, type, mask);
		int err;

		if (IS_ERR(alg)) {
			err = (int)PTR_ERR(alg);
		} else {
			void *tfm = crypto_create_tfm(alg, frontend);
			if (!IS_ERR(tfm))
				return tfm;
			crypto_mod_put(alg);
			err = (int)PTR_ERR(tfm);
		}

		if (err != -EAGAIN)
			return ERR_PTR(err);
		if (fatal_signal_pending(current))
			return ERR_PTR(-EINTR);
	}
}

extern "C" void crypto_destroy_tfm(void *mem, struct crypto_tfm *tfm)
{
	if (unlikely(!mem))
		return;

	struct crypto_alg *alg = tfm->alg;
	if (!tfm->exit && alg->exit)
		alg->exit(tfm);
	crypto_exit_ops(tfm);
	crypto_mod_put(alg);
	// The context may hold keys: the memory is cleared before it is freed.
	kzfree(mem);
}

extern "C" int crypto_has_alg(const char *name, u32 type, u32 mask)
{
	struct crypto_alg *alg = crypto_alg_mod_lookup(name, type, mask);
	if (IS_ERR(alg))
		return 0;
	crypto_mod_put(alg);
	return 1;
}

extern "C" int crypto_type_has_alg(const char *name, const struct crypto_type *frontend, u32 type, u32 mask)
{
	struct crypto_alg *alg = crypto_find_alg(name, frontend, type, mask);
	if (IS_ERR(alg))
		return 0;
	crypto_mod_put(alg);
	return 1;
}
