# The memory set-up on other machines than the plain suite runs use: the
# boot messages on 512 MiB, 4 GiB and two NUMA nodes, the Movable zone from
# "kernelcore=" and "movablecore=", and regions the device tree reserves.
set(_kt ${CMAKE_SOURCE_DIR}/tests/kernel)
set(_run ${CMAKE_SOURCE_DIR}/scripts/run-ktest.sh ${CMAKE_BINARY_DIR}/Image-test)
set(_numa -smp 2 -object memory-backend-ram,id=m0,size=1G -object memory-backend-ram,id=m1,size=1G
    -numa node,memdev=m0,cpus=0,nodeid=0 -numa node,memdev=m1,cpus=1,nodeid=1)

# In-kernel checks of the zones, descriptors and reservations.
add_test(NAME ktest.mm_boot_4G COMMAND ${_run} mm_boot)
set_tests_properties(ktest.mm_boot_4G PROPERTIES ENVIRONMENT "KTEST_MEM=4G")
add_test(NAME ktest.mm_boot_numa COMMAND ${_run} mm_boot "" -- ${_numa})
set_tests_properties(ktest.mm_boot_numa PROPERTIES ENVIRONMENT "KTEST_MEM=2G")
# On 4 GiB the DMA zone ends at 4 GiB: 1 GiB of Movable memory is all of
# the Normal zone; a kernel share of 3.5 GiB leaves one page block.
add_test(NAME ktest.mmboot_movablecore COMMAND ${_run} mmboot_movable
  "movablecore=1G ktest_movable_pages=16384")
add_test(NAME ktest.mmboot_kernelcore COMMAND ${_run} mmboot_movable
  "kernelcore=3584M ktest_movable_pages=8192")
set_tests_properties(ktest.mmboot_movablecore ktest.mmboot_kernelcore PROPERTIES ENVIRONMENT "KTEST_MEM=4G")
add_test(NAME ktest.mmboot_rmem COMMAND ${_kt}/boot-rmem.sh ${CMAKE_BINARY_DIR}/Image-test mmboot_rmem)
set_tests_properties(ktest.mm_boot_4G ktest.mm_boot_numa ktest.mmboot_movablecore
  ktest.mmboot_kernelcore ktest.mmboot_rmem PROPERTIES TIMEOUT 120)

# The messages, on the shipped image. Lines follow each other on the serial
# line with their time stamps in between.
set(_l "\\n\\[ *[0-9]+\\.[0-9]+\\] ")
set(_bc ${CMAKE_SOURCE_DIR}/scripts/boot-check.py --image ${CMAKE_BINARY_DIR}/Image)
set(_memory "Memory: [0-9]+K/")
set(_memory_tail "K available \\([0-9]+K kernel code, [0-9]+K rwdata, [0-9]+K rodata, [0-9]+K init, [0-9]+K bss, [0-9]+K reserved, 0K cma-reserved\\)")
function(mm_boot_check name mem append)
  add_test(NAME boot.mm.${name} COMMAND ${_bc} --mem ${mem} --append "earlycon=pl011,0x9000000 ${append}"
           ${ARGN})
  set_tests_properties(boot.mm.${name} PROPERTIES TIMEOUT 90)
endfunction()

mm_boot_check(512M 512M ""
  --expect "Zone ranges:${_l}  DMA      \\[mem 0x0000000040000000-0x000000005fffffff\\]${_l}  Normal   empty${_l}Movable zone start for each node${_l}Early memory node ranges${_l}  node   0: \\[mem 0x0000000040000000-0x000000005fffffff\\]${_l}Initmem setup node 0 \\[mem 0x0000000040000000-0x000000005fffffff\\]\\n"
  --expect "${_memory}524288${_memory_tail}")
# With the debug lines and the memory-initialisation traces.
mm_boot_check(4G 4G "loglevel=8 mminit_loglevel=3"
  --expect "Zone ranges:${_l}  DMA      \\[mem 0x0000000040000000-0x00000000ffffffff\\]${_l}  Normal   \\[mem 0x0000000100000000-0x000000013fffffff\\]${_l}Movable zone start for each node${_l}Early memory node ranges${_l}  node   0: \\[mem 0x0000000040000000-0x000000013fffffff\\]\\n"
  --expect "mminit::pageflags_layout_widths Section 0 Node 6 Zone 2 Lastcpupid 20 Flags 24${_l}mminit::pageflags_layout_shifts Section 18 Node 6 Zone 2 Lastcpupid 20${_l}mminit::pageflags_layout_pgshifts Section 0 Node 58 Zone 56 Lastcpupid 36${_l}mminit::pageflags_layout_nodezoneid Node/Zone ID: 64 -> 56${_l}mminit::pageflags_layout_usage location: 64 -> 36 layout 36 -> 24 unused 24 -> 0 page-flags\\n"
  --expect "Initmem setup node 0 \\[mem 0x0000000040000000-0x000000013fffffff\\]${_l}On node 0 totalpages: 65536\\n"
  --expect "  DMA zone: 48 pages used for memmap${_l}  DMA zone: 0 pages reserved${_l}  DMA zone: 49152 pages, LIFO batch:[0-9]+${_l}mminit::memmap_init Initialising map node 0 zone 0 pfns 16384 -> 65536\\n"
  --expect "  Normal zone: 16 pages used for memmap${_l}  Normal zone: 16384 pages, LIFO batch:[0-9]+${_l}mminit::memmap_init Initialising map node 0 zone 1 pfns 65536 -> 81920\\n"
  --expect "${_memory}4194304${_memory_tail}")
mm_boot_check(numa 2G ""
  --expect "Early memory node ranges${_l}  node   0: \\[mem 0x0000000040000000-0x000000007fffffff\\]${_l}  node   1: \\[mem 0x0000000080000000-0x00000000bfffffff\\]\\n"
  --expect "Initmem setup node 0 \\[mem 0x0000000040000000-0x000000007fffffff\\]"
  --expect "Initmem setup node 1 \\[mem 0x0000000080000000-0x00000000bfffffff\\]"
  --expect "${_memory}2097152${_memory_tail}" -- ${_numa})
mm_boot_check(movablecore 4G "movablecore=1G"
  --expect "Movable zone start for each node${_l}  Node 0: 0x0000000100000000${_l}Early memory node ranges")
mm_boot_check(kernelcore 4G "kernelcore=3584M"
  --expect "Movable zone start for each node${_l}  Node 0: 0x0000000120000000${_l}Early memory node ranges")
# No mirrored memory at all: a warning and no Movable zone.
mm_boot_check(kernelcore_mirror 1G "kernelcore=mirror"
  --expect "This configuration results in unmirrored kernel memory\\."
  --expect "Movable zone start for each node${_l}Early memory node ranges")
mm_boot_check(kernelcore_no_value 1G "kernelcore"
  --expect "Malformed early option 'kernelcore'"
  --expect "Movable zone start for each node${_l}Early memory node ranges")

# Every cache debugged: the whole boot passes the slab checks, and the
# per-CPU layout and the slab start-up report are as expected.
mm_boot_check(slub_debug 1G "slub_debug"
  --expect "percpu: Embedded [12] pages/cpu @[0-9a-f]+ s[0-9]+ r8192 d[0-9]+ u(65536|131072)\n"
  --expect "SLUB: HWalign=64, Order=0-3, MinObjects=0, CPUs=1, Nodes=1\n"
  --reject "BUG " --reject "Oops" --reject "FIX ")

# The allocator suites on the larger and the two-node machines as well.
foreach(_suite page_alloc page_extras slab percpu)
  add_test(NAME ktest.${_suite}_4G COMMAND ${_run} ${_suite})
  set_tests_properties(ktest.${_suite}_4G PROPERTIES ENVIRONMENT "KTEST_MEM=4G" TIMEOUT 120)
  add_test(NAME ktest.${_suite}_numa COMMAND ${_run} ${_suite} "" -- ${_numa})
  set_tests_properties(ktest.${_suite}_numa PROPERTIES ENVIRONMENT "KTEST_MEM=2G" TIMEOUT 120)
endforeach()
