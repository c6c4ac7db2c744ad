# One line per host test: talvek_host_test(<area> SOURCES <kernel sources>).
talvek_host_test(string_helpers SOURCES lib/string_helpers.cpp)
talvek_host_test(hexdump SOURCES lib/hexdump.cpp)
talvek_host_test(bitmap SOURCES lib/bitmap.cpp lib/hweight.cpp lib/hexdump.cpp)
talvek_host_test(cpumask SOURCES lib/cpumask.cpp lib/bitmap.cpp lib/hweight.cpp lib/hexdump.cpp lib/dec_and_lock.cpp)
talvek_host_test(sort SOURCES lib/sort.cpp lib/list_sort.cpp lib/test_list_sort.cpp)
talvek_host_test(numeric SOURCES lib/gcd.cpp lib/lcm.cpp lib/bcd.cpp lib/div64.cpp lib/int_sqrt.cpp lib/win_minmax.cpp lib/uuid.cpp lib/hexdump.cpp)
