# CRC throughput against the host zlib: built with the host tree, run by hand
# (build/host/host_bench_crc), not a ctest test.
find_package(benchmark REQUIRED)
add_executable(host_bench_crc ${CMAKE_SOURCE_DIR}/tests/host/bench/crc_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/host/bench/crc_zlib_ref.cpp ${CMAKE_SOURCE_DIR}/lib/crc32.cpp)
target_include_directories(host_bench_crc PRIVATE ${HOST_KERNEL_INCLUDES})
target_compile_definitions(host_bench_crc PRIVATE TALVEK_HOST=1)
target_compile_options(host_bench_crc PRIVATE -O2 -Wall -Wno-unused-parameter)
target_link_libraries(host_bench_crc PRIVATE benchmark::benchmark z)
