# Benchmarks of the tree containers against the standard library (built with
# the host tests, run by hand: build/host/host_bench_trees; not a ctest test).
find_package(benchmark REQUIRED)
add_executable(host_bench_trees ${CMAKE_SOURCE_DIR}/tests/host/bench/trees_bench.cpp
  ${CMAKE_SOURCE_DIR}/lib/rbtree.cpp ${CMAKE_SOURCE_DIR}/lib/radix-tree.cpp ${CMAKE_SOURCE_DIR}/lib/idr.cpp)
target_link_libraries(host_bench_trees PRIVATE host_support benchmark::benchmark)
target_compile_options(host_bench_trees PRIVATE -O2 -Wall -Wno-unused-parameter)
