// The crypto manager, "cryptomgr": the listener on the registry's notifier
// chain that builds algorithms nobody provides yet, by parsing the requested
// name as a template expression ("hmac(sha256)", "rfc4106(gcm(aes))") and
// running the template's constructor in a "cryptomgr_probe" thread, and that
// tests every newly registered implementation in a "cryptomgr_test" thread
// and reports the result back to the registry.
#include "internal.h"
#include "testmgr.h"
#include <zorva/kthread.h>
#include <zorva/sched.h>
#include <zorva/module.h>
#include <zorva/nodemask.h>
#include <zorva/ctype.h>
#include <zorva/kstrtox.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/init.h>
#include <zorva/bug.h>
#include <zorva/errno.h>

namespace {

// Argument slots of a probe: the type record, up to 31 arguments and the
// terminating null fit the 34 pointers of `tb`.
constexpr int kMaxAttrs = 32;

struct cryptomgr_param {
	struct rtattr_header *tb[kMaxAttrs + 2];

	struct {
		struct rtattr_header attr;
		struct crypto_attr_type data;
	} type;

	union {
		struct rtattr_header attr;
		struct {
			struct rtattr_header attr;
			struct crypto_attr_alg data;
		} alg;
		struct {
			struct rtattr_header attr;
			struct crypto_attr_u32 data;
		} nu32;
	} attrs[kMaxAttrs];

	char template_name[CRYPTO_MAX_ALG_NAME];
	struct crypto_larval *larval;
	u32 otype;
	u32 omask;
};

struct crypto_test_param {
	char driver[CRYPTO_MAX_ALG_NAME];
	char alg[CRYPTO_MAX_ALG_NAME];
	u32 type;
};

bool is_word_char(char c) { return isalnum((unsigned char)c) || c == '-' || c == '_'; }

// Starts a kernel thread; the task or an error pointer.
struct task_struct *cryptomgr_thread(int (*fn)(void *), void *data, const char *name)
{
	struct task_struct *thread = kthread_create_on_node(fn, data, NUMA_NO_NODE, "%s", name);
	if (!IS_ERR(thread))
		wake_up_process(thread);
	return thread;
}

int cryptomgr_probe(void *data)
{
	struct cryptomgr_param *param = (struct cryptomgr_param *)data;
	struct crypto_template *tmpl = crypto_lookup_template(param->template_name);
	int err;

	if (tmpl) {
		do {
			if (tmpl->create) {
				err = tmpl->create(tmpl, param->tb);
				continue;
			}
			struct crypto_instance *inst = tmpl->alloc(param->tb);
			if (IS_ERR(inst)) {
				err = (int)PTR_ERR(inst);
			} else {
				err = crypto_register_instance(tmpl, inst);
				if (err)
					tmpl->free(inst);
			}
		} while (err == -EAGAIN && !signal_pending(current));
		module_put(tmpl->module);
	}

	// The waiting look-up learns the outcome from whether an instance of
	// the name became the larval's adult.
	complete_all(&param->larval->completion);
	crypto_alg_put(&param->larval->alg);
	kfree(param);
	module_put(THIS_MODULE);
	return 0;
}

// Parses the larval's name as template(arg, ...) into the probe parameters;
// false refuses the probe.
bool cryptomgr_parse(struct cryptomgr_param *param, const char *name)
{
	const char *p;
	unsigned int len;
	int i = 0;

	for (p = name; is_word_char(*p); p++)
		;
	len = (unsigned int)(p - name);
	if (!len || *p != '(')
		return false;
	memcpy(param->template_name, name, len);

	for (;;) {
		bool notnum = false;

		name = ++p;
		for (; is_word_char(*p); p++)
			notnum |= !isdigit((unsigned char)*p);

		// A nested expression runs to its matching parenthesis.
		if (*p == '(') {
			int recursion = 0;
			for (;;) {
				if (!*++p)
					return false;
				if (*p == '(')
					recursion++;
				else if (*p == ')' && !recursion--)
					break;
			}
			notnum = true;
			p++;
		}

		len = (unsigned int)(p - name);
		if (!len)
			return false;

		if (notnum) {
			param->attrs[i].alg.attr.rta_len = sizeof(param->attrs[i].alg);
			param->attrs[i].alg.attr.rta_type = ATTR_ALG;
			memcpy(param->attrs[i].alg.data.name, name, len);
		} else {
			param->attrs[i].nu32.attr.rta_len = sizeof(param->attrs[i].nu32);
			param->attrs[i].nu32.attr.rta_type = ATTR_U32;
			param->attrs[i].nu32.data.num = (u32)simple_strtoll(name, nullptr, 0);
		}

		param->tb[i + 1] = &param->attrs[i].attr;
		i++;
		if (i >= kMaxAttrs)
			return false;

		if (*p == ')')
			break;
		if (*p != ',')
			return false;
	}

	param->tb[i + 1] = nullptr;
	return true;
}

int cryptomgr_schedule_probe(struct crypto_larval *larval)
{
	if (!try_module_get(THIS_MODULE))
		return NOTIFY_OK;

	struct cryptomgr_param *param = (struct cryptomgr_param *)kzalloc(sizeof(*param), GFP_KERNEL);
	if (!param)
		goto err_put_module;

	if (!cryptomgr_parse(param, larval->alg.name))
		goto err_free_param;

	param->type.attr.rta_len = sizeof(param->type);
	param->type.attr.rta_type = ATTR_TYPE;
	param->type.data.type = larval->alg.flags & ~ALG_TESTED;
	param->type.data.mask = larval->mask & ~ALG_TESTED;
	param->tb[0] = &param->type.attr;

	param->otype = larval->alg.flags;
	param->omask = larval->mask;

	crypto_alg_get(&larval->alg);
	param->larval = larval;

	if (IS_ERR(cryptomgr_thread(cryptomgr_probe, param, "cryptomgr_probe")))
		goto err_put_larval;

	wait_for_completion_interruptible(&larval->completion);
	return NOTIFY_STOP;

err_put_larval:
	crypto_alg_put(&larval->alg);
err_free_param:
	kfree(param);
err_put_module:
	module_put(THIS_MODULE);
	return NOTIFY_OK;
}

int cryptomgr_test(void *data)
{
	struct crypto_test_param *param = (struct crypto_test_param *)data;
	int err = 0;

	if (!(param->type & ALG_TESTED))
		err = alg_test(param->driver, param->alg, param->type, ALG_TESTED);

	crypto_alg_tested(param->driver, err);
	kfree(param);
	module_put(THIS_MODULE);
	return 0;
}

int cryptomgr_schedule_test(struct crypto_alg *alg)
{
	if (!try_module_get(THIS_MODULE))
		return NOTIFY_OK;

	struct crypto_test_param *param = (struct crypto_test_param *)kzalloc(sizeof(*param), GFP_KERNEL);
	if (!param)
		goto err_put_module;

	memcpy(param->driver, alg->driver_name, sizeof(param->driver));
	memcpy(param->alg, alg->name, sizeof(param->alg));
	// Internal implementations are tested through their wrappers.
	param->type = alg->flags;
	if (param->type & ALG_INTERNAL)
		param->type |= ALG_TESTED;

	if (IS_ERR(cryptomgr_thread(cryptomgr_test, param, "cryptomgr_test")))
		goto err_free_param;
	return NOTIFY_STOP;

err_free_param:
	kfree(param);
err_put_module:
	module_put(THIS_MODULE);
	return NOTIFY_OK;
}

int cryptomgr_notify(struct notifier_entry *self, unsigned long msg, void *data)
{
	switch (msg) {
	case MSG_ALG_REQUEST:
		return cryptomgr_schedule_probe((struct crypto_larval *)data);
	case MSG_ALG_REGISTER:
		return cryptomgr_schedule_test((struct crypto_alg *)data);
	}
	return NOTIFY_DONE;
}

struct notifier_entry cryptomgr_notifier = {
	.notifier_call = cryptomgr_notify,
	.next = nullptr,
	.priority = 0,
};

} // namespace

extern "C" int crypto_register_notifier(struct notifier_entry *nb)
{
	return blocking_notifier_chain_register(&crypto_chain, nb);
}

extern "C" int crypto_unregister_notifier(struct notifier_entry *nb)
{
	return blocking_notifier_chain_unregister(&crypto_chain, nb);
}

extern "C" int alg_test_null(const struct alg_test_entry *desc, const char *driver, u32 type, u32 mask) { return 0; }

extern "C" void tcrypt_complete(struct crypto_async_request *req, int err)
{
	struct tcrypt_result *res = (struct tcrypt_result *)req->data;

	if (err == -EINPROGRESS)
		return;
	res->err = err;
	complete(&res->completion);
}

extern "C" int __init cryptomgr_init(void) { return crypto_register_notifier(&cryptomgr_notifier); }
subsys_initcall(cryptomgr_init);

extern "C" void cryptomgr_exit(void)
{
	int err = crypto_unregister_notifier(&cryptomgr_notifier);
	WARN_ON(err);
}
