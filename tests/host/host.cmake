# One line per host test: talvek_host_test(<area> SOURCES <kernel sources>).
talvek_host_test(plist SOURCES lib/plist.cpp)
talvek_host_test(klist SOURCES lib/klist.cpp)
talvek_host_test(llist SOURCES lib/llist.cpp)
talvek_host_test(find_bit SOURCES lib/find_bit.cpp lib/memweight.cpp lib/nodemask.cpp)
talvek_host_test(kfifo SOURCES lib/kfifo.cpp)
talvek_host_test(seq_buf SOURCES lib/seq_buf.cpp)
talvek_host_test(nlattr SOURCES lib/nlattr.cpp)
talvek_host_test(assoc_array SOURCES lib/assoc_array.cpp)
