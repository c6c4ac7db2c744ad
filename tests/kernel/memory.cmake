# Boots of the memory-layout, page-table and NUMA suites beyond the plain
# suite runs: other memory sizes, command-line options and NUMA machines,
# the boot report lines, and the fatal fixmap index.
set(_kt_image ${CMAKE_BINARY_DIR}/Image-test)
set(_run ${CMAKE_SOURCE_DIR}/scripts/run-ktest.sh ${_kt_image})
set(_bc ${CMAKE_SOURCE_DIR}/scripts/boot-check.py)
set(_two_nodes -smp 2 -object memory-backend-ram,id=m0,size=256M
    -object memory-backend-ram,id=m1,size=256M -numa node,memdev=m0,cpus=0,nodeid=0
    -numa node,memdev=m1,cpus=1,nodeid=1 -numa dist,src=0,dst=1,val=15)

# Whole 512 MiB blocks at the top of the linear map.
set_tests_properties(ktest.mmu PROPERTIES ENVIRONMENT KTEST_MEM=1G)
# More RAM than the DMA zone covers.
add_test(NAME ktest.memlayout.4g COMMAND ${_run} memlayout)
set_tests_properties(ktest.memlayout.4g PROPERTIES ENVIRONMENT KTEST_MEM=4G)
add_test(NAME ktest.numa.4g COMMAND ${_run} numa)
set_tests_properties(ktest.numa.4g PROPERTIES ENVIRONMENT KTEST_MEM=4G)
add_test(NAME ktest.memlayout_options COMMAND ${_run} memlayout_options
  "mem=256M initrd=0x58000000,0x10000 keepinitrd")
add_test(NAME ktest.numa_nodes COMMAND ${_run} numa_nodes "" -- ${_two_nodes})
# Floating workqueues with a pool-workqueue per node, and without.
add_test(NAME ktest.workqueue.numa COMMAND ${_run} workqueue.numa "" -- ${_two_nodes})
add_test(NAME ktest.workqueue.numa_off COMMAND ${_run} workqueue.numa "workqueue.disable_numa=1" -- ${_two_nodes})

# What the boot prints: the limit, the virtual layout (addresses of the
# image vary with its size), and the NUMA lines with and without "numa=off".
set(_hex "0x[0-9a-f]{16}")
add_test(NAME boot.memory_layout_report COMMAND ${_bc} --image ${CMAKE_BINARY_DIR}/Image
  --mem 1G --append "earlycon=pl011,0x9000000 mem=768M"
  --expect "Memory limited to 768MB"
  --expect "Virtual kernel memory layout:"
  --expect "    modules : 0xffff000000000000 - 0xffff000008000000   \\(   128 MB\\)"
  --expect "    vmalloc : 0xffff000008000000 - 0xffff7bdfffff0000   \\(126847 GB\\)"
  --expect "      \\.text : 0xffff000008081000 - ${_hex}   \\( +[0-9]+ KB\\)"
  --expect "    \\.rodata : ${_hex} - ${_hex}   \\( +[0-9]+ KB\\)"
  --expect "      \\.init : ${_hex} - ${_hex}   \\( +[0-9]+ KB\\)"
  --expect "      \\.data : ${_hex} - ${_hex}   \\( +[0-9]+ KB\\)"
  --expect "       \\.bss : ${_hex} - ${_hex}   \\( +[0-9]+ KB\\)"
  --expect "    fixed   : 0xffff7fdffe790000 - 0xffff7fdffec00000   \\(  4544 KB\\)"
  --expect "    PCI I/O : 0xffff7fdffee00000 - 0xffff7fdfffe00000   \\(    16 MB\\)"
  --expect "    vmemmap : 0xffff7fe000000000 - 0xffff800000000000   \\(   128 GB maximum\\)"
  --expect "              0xffff7fe000000000 - 0xffff7fe0000c0000   \\(     0 MB actual\\)"
  --expect "    memory  : 0xffff800000000000 - 0xffff800030000000   \\(   768 MB\\)")
add_test(NAME boot.numa_nodes COMMAND ${_bc} --image ${CMAKE_BINARY_DIR}/Image --mem 512M
  --append "earlycon=pl011,0x9000000"
  --expect "NUMA: NODE_DATA \\[mem 0x4[0-9a-f]{7}-0x4[0-9a-f]{7}\\]"
  --expect "NUMA: NODE_DATA \\[mem 0x5[0-9a-f]{7}-0x5[0-9a-f]{7}\\]"
  --reject "Faking a node" --reject "NODE_DATA\\([0-9]+\\) on node" -- ${_two_nodes})
add_test(NAME boot.numa_off COMMAND ${_bc} --image ${CMAKE_BINARY_DIR}/Image --mem 512M
  --append "earlycon=pl011,0x9000000 numa=off"
  --expect "NUMA: NUMA disabled"
  --expect "NUMA: Faking a node at \\[mem 0x0000000000000000-0x000000005fffffff\\]"
  --reject "No NUMA configuration found" -- ${_two_nodes})
add_test(NAME boot.fatal.fixmap_index COMMAND ${_bc} --image ${_kt_image}
  --append "earlycon=pl011,0x9000000 ktest=fatal.fixmap_index"
  --expect "kernel BUG at arch/arm64/mm/fixmap\\.cpp:[0-9]+!"
  --expect "Kernel panic - not syncing: Fatal exception"
  --exit 0 --reject "kernel survived")
set_tests_properties(ktest.workqueue.numa ktest.workqueue.numa_off ktest.memlayout.4g ktest.numa.4g ktest.memlayout_options ktest.numa_nodes
  boot.memory_layout_report boot.numa_nodes boot.numa_off boot.fatal.fixmap_index
  PROPERTIES TIMEOUT 120)
# The vmalloc suite maps an area of more than 512 MiB.
set_tests_properties(ktest.vmalloc PROPERTIES ENVIRONMENT KTEST_MEM=1G)
# kvmalloc's fall-back is tested with a block larger than kmalloc's largest.
set_tests_properties(ktest.mempool PROPERTIES ENVIRONMENT KTEST_MEM=1G)
