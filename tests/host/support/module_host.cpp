// Module references on the host: only built-in code (null) exists.
#include <zorva/module.h>

extern "C" bool try_module_get(struct module *mod) { return mod == nullptr; }
extern "C" void module_put(struct module *mod) {}
