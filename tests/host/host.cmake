# One line per host test: talvek_host_test(<area> SOURCES <kernel sources>).
talvek_host_test(list_debug SOURCES lib/list_debug.cpp)
talvek_host_test(rbtree SOURCES lib/rbtree.cpp)
talvek_host_test(interval_tree SOURCES lib/rbtree.cpp lib/interval_tree.cpp)
talvek_host_test(btree SOURCES lib/btree.cpp)
talvek_host_test(radix_tree SOURCES lib/radix-tree.cpp)
talvek_host_test(idr SOURCES lib/radix-tree.cpp lib/idr.cpp)
include(${CMAKE_SOURCE_DIR}/tests/host/bench/trees.cmake)
