// Kernel and module parameters.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct module;
struct param_record;

struct param_ops {
	unsigned int flags;
	int (*set)(const char *val, const struct param_record *kp);
	int (*get)(char *buffer, const struct param_record *kp);
	void (*free)(void *arg);
};

struct param_record {
	const char *name;
	struct module *owner;
	const struct param_ops *ops;
	u16 perm;
	s8 level;
	u8 flags;
	void *arg;
};

typedef int (*param_unknown_fn)(char *param, char *val, const char *doing, void *arg);

__BEGIN_C
extern const struct param_record __start___param[], __stop___param[];
char *parse_args(const char *doing, char *args, const struct param_record *params, unsigned num,
                 s16 min_level, s16 max_level, void *arg, param_unknown_fn unknown);
__END_C
