# One line per host test: talvek_host_test(<area> SOURCES <kernel sources>).
talvek_host_test(list_debug SOURCES lib/list_debug.cpp)
