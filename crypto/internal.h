// The registry's own records and services, shared by the files of the
// crypto directory: the larval (the placeholder that holds a name while an
// algorithm is built or tested), the global list with its semaphore, the
// notifier chain that links the registry to the crypto manager, and the
// steps of registration and removal that templates reuse.
#pragma once

#include <zorva/crypto/algapi.h>
#include <zorva/completion.h>
#include <zorva/notifier.h>
#include <zorva/rwsem.h>

// Events sent on crypto_chain.
enum {
	MSG_ALG_REQUEST,
	MSG_ALG_REGISTER,
	MSG_ALG_UNREGISTER,
	MSG_TMPL_REGISTER,
	MSG_TMPL_UNREGISTER,
};

// A placeholder record: the algorithm header, the real algorithm once known,
// the waiters' completion and the mask of the look-up that made it.
struct crypto_larval {
	struct crypto_alg alg;
	struct crypto_alg *adult;
	struct completion completion;
	u32 mask;
};

// How long a look-up waits on a larval: 60 seconds.
#define CRYPTO_LARVAL_WAIT_TICKS (60 * 100)

__BEGIN_C
extern struct list_head crypto_alg_list;
extern struct rw_semaphore crypto_alg_sem;
extern struct blocking_notifier_head crypto_chain;
extern struct list_head crypto_template_list;

struct crypto_larval *crypto_larval_alloc(const char *name, u32 type, u32 mask);
void crypto_larval_kill(struct crypto_alg *alg);
struct crypto_alg *crypto_larval_lookup(const char *name, u32 type, u32 mask);
struct crypto_alg *crypto_alg_lookup(const char *name, u32 type, u32 mask);
void crypto_alg_tested(const char *name, int err);
void crypto_remove_spawns(struct crypto_alg *alg, struct list_head *list, struct crypto_alg *nalg);
void crypto_remove_final(struct list_head *list);
void crypto_shoot_alg(struct crypto_alg *alg);
int crypto_probing_notify(unsigned long val, void *v);
int crypto_register_notifier(struct notifier_entry *nb);
int crypto_unregister_notifier(struct notifier_entry *nb);

// Registration steps shared with the instance code: the record check, and
// the insertion under the write lock that returns the test larval.
int crypto_alg_check(struct crypto_alg *alg);
struct crypto_larval *__crypto_register_alg(struct crypto_alg *alg);
void crypto_wait_for_test(struct crypto_larval *larval);
int crypto_remove_alg(struct crypto_alg *alg, struct list_head *list);
// Whether the record is on the algorithm list (caller holds crypto_alg_sem).
bool crypto_alg_linked(struct crypto_alg *alg);

// The crypto manager's start-up (a subsystem initcall) and teardown.
int cryptomgr_init(void);
void cryptomgr_exit(void);

// Set-up of the two legacy kinds without a frontend.
int crypto_init_cipher_ops(struct crypto_tfm *tfm);
int crypto_init_compress_ops(struct crypto_tfm *tfm);
// The acomp frontend's bridge over scomp algorithms.
struct acomp_req;
int crypto_init_scomp_ops_async(struct crypto_tfm *tfm);
int crypto_acomp_scomp_alloc_ctx(struct acomp_req *req);
void crypto_acomp_scomp_free_ctx(struct acomp_req *req);

// The first step of a walk whose fields the caller has set up.
int skcipher_walk_first(struct skcipher_walk *walk);

// The ahash frontend's set-up of a transform over an shash algorithm.
int crypto_init_shash_ops_async(struct crypto_tfm *tfm);
__END_C

static inline int crypto_is_larval(struct crypto_alg *alg) { return alg->flags & ALG_LARVAL; }
static inline int crypto_is_dead(struct crypto_alg *alg) { return alg->flags & ALG_DEAD; }
static inline int crypto_is_moribund(struct crypto_alg *alg) { return alg->flags & (ALG_DEAD | ALG_DYING); }
// A test larval carries the driver name of the algorithm it holds back.
static inline int crypto_is_test_larval(struct crypto_larval *larval) { return larval->alg.driver_name[0]; }

static inline struct crypto_alg *crypto_alg_get(struct crypto_alg *alg)
{
	atomic_inc(&alg->refcnt);
	return alg;
}

static inline void crypto_alg_put(struct crypto_alg *alg)
{
	if (atomic_dec_and_test(&alg->refcnt) && alg->destroy)
		alg->destroy(alg);
}

static inline void crypto_notify(unsigned long val, void *v)
{
	blocking_notifier_call_chain(&crypto_chain, val, v);
}
