# Benchmarks of the sort and the bit search against the C library and a
# plain bit-by-bit loop (built with the host tests, run by hand:
# build/host/host_bench_bits; not a ctest test).
find_package(benchmark REQUIRED)
add_executable(host_bench_bits ${CMAKE_SOURCE_DIR}/tests/host/bench/bits_bench.cpp
  ${CMAKE_SOURCE_DIR}/lib/sort.cpp $<TARGET_OBJECTS:host_objs_bits>)
target_link_libraries(host_bench_bits PRIVATE host_support benchmark::benchmark)
target_compile_options(host_bench_bits PRIVATE -O2 -Wall -Wno-unused-parameter)
