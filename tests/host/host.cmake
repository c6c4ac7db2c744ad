# One line per host test: talvek_host_test(<area> SOURCES <kernel sources>).
talvek_host_test(string_helpers SOURCES lib/string_helpers.cpp)
talvek_host_test(hexdump SOURCES lib/hexdump.cpp)
