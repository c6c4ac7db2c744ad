# One line per host test: talvek_host_test(<area> SOURCES <kernel sources>).
talvek_host_test(string_helpers SOURCES lib/string_helpers.cpp)
talvek_host_test(hexdump SOURCES lib/hexdump.cpp)
talvek_host_test(insn SOURCES arch/arm64/kernel/insn.cpp)
target_include_directories(host_insn_test PRIVATE ${CMAKE_SOURCE_DIR}/arch/arm64/include)
