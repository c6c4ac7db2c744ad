// Kernel and module parameters (placeholder until the parameter parser exists).
#include <zorva/moduleparam.h>
#include <zorva/pending.h>

extern "C" char *parse_args(const char *doing, char *args, const struct param_record *params,
                            unsigned num, s16 min_level, s16 max_level, void *arg,
                            param_unknown_fn unknown)
{
	TALVEK_PENDING();
	return nullptr;
}
