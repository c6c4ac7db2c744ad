# One line per host test: talvek_host_test(<area> SOURCES <kernel sources>).
talvek_host_test(string_helpers SOURCES lib/string_helpers.cpp)
talvek_host_test(hexdump SOURCES lib/hexdump.cpp)
talvek_host_test(bitmap SOURCES lib/bitmap.cpp lib/hweight.cpp lib/hexdump.cpp)
talvek_host_test(cpumask SOURCES lib/cpumask.cpp lib/bitmap.cpp lib/hweight.cpp lib/hexdump.cpp lib/dec_and_lock.cpp)
