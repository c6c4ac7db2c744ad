// CPU hot-plug registration on the host: the callbacks are recorded so that
// a test can play a CPU going offline.
#include <map>
#include <string>
#include "host_support.h"
#include <zorva/cpuhotplug.h>

struct host_cpuhp_state {
	std::string name;
	int (*teardown)(unsigned int cpu);
};

static std::map<int, host_cpuhp_state> g_states;

extern "C" int __cpuhp_setup_state(enum cpuhp_state state, const char *name, bool invoke,
                                   int (*startup)(unsigned int cpu), int (*teardown)(unsigned int cpu),
                                   bool multi_instance)
{
	g_states[state] = {name ? name : "", teardown};
	return 0;
}

const char *host_cpuhp_name(int state)
{
	auto it = g_states.find(state);
	return it == g_states.end() ? nullptr : it->second.name.c_str();
}

int host_cpuhp_teardown(int state, unsigned int cpu)
{
	auto it = g_states.find(state);
	if (it == g_states.end() || !it->second.teardown)
		return -1;
	return it->second.teardown(cpu);
}
