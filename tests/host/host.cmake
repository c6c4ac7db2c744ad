# One line per host test: talvek_host_test(<area> SOURCES <kernel sources> OBJECTS <libraries>).

# Kernel sources that several tests build with, compiled once each.
# The bit operations and bitmaps.
talvek_host_objects(bits lib/find_bit.cpp lib/bitmap.cpp lib/hweight.cpp lib/hexdump.cpp)
# The memory set-up at boot over a test double of the page allocator.
talvek_host_objects(mm_boot mm/memblock.cpp mm/mmzone.cpp kernel/power/main.cpp mm/mm_init.cpp
  mm/sparse.cpp mm/sparse_vmemmap.cpp mm/page_alloc_init.cpp mm/movable_zone.cpp mm/bootmem.cpp
  lib/cmdline.cpp tests/host/page_alloc_double.cpp mm/debug_page_ref.cpp kernel/trace/trace_kmem.cpp)
# The page allocator with the placeholders of the services it calls (with bits).
talvek_host_objects(page_alloc mm/buddy.cpp mm/page_fallback.cpp mm/pcp_lists.cpp mm/page_alloc.cpp
  mm/page_alloc_slow.cpp lib/show_mem.cpp mm/watermarks.cpp mm/zonelists.cpp mm/mmzone.cpp mm/vmstat.cpp
  mm/page_check.cpp tests/host/page_alloc_counter_standins.cpp mm/memcontrol.cpp mm/vmscan.cpp
  mm/page-writeback.cpp mm/swap.cpp mm/debug_page_ref.cpp kernel/trace/trace_kmem.cpp kernel/cgroup/cpuset.cpp
  kernel/power/main.cpp lib/fault-inject.cpp lib/debugobjects.cpp lib/int_sqrt.cpp lib/cpumask.cpp
  mm/mempolicy.cpp lib/nodemask.cpp)
talvek_host_test(string_helpers SOURCES lib/string_helpers.cpp)
talvek_host_test(hexdump SOURCES lib/hexdump.cpp)
talvek_host_test(plist SOURCES lib/plist.cpp)
talvek_host_test(klist SOURCES lib/klist.cpp lib/refcount.cpp)
talvek_host_test(llist SOURCES lib/llist.cpp)
talvek_host_test(find_bit SOURCES lib/find_bit.cpp lib/memweight.cpp lib/nodemask.cpp)
talvek_host_test(kfifo SOURCES lib/kfifo.cpp lib/scatterlist.cpp)
talvek_host_test(seq_buf SOURCES lib/seq_buf.cpp)
talvek_host_test(nlattr SOURCES lib/nlattr.cpp)
talvek_host_test(assoc_array SOURCES lib/assoc_array.cpp)
talvek_host_test(list_debug SOURCES lib/list_debug.cpp)
talvek_host_test(rbtree SOURCES lib/rbtree.cpp)
talvek_host_test(interval_tree SOURCES lib/rbtree.cpp lib/interval_tree.cpp)
talvek_host_test(btree SOURCES lib/btree.cpp mm/mempool.cpp)
talvek_host_test(radix_tree SOURCES lib/radix-tree.cpp)
talvek_host_test(idr SOURCES lib/radix-tree.cpp lib/idr.cpp)
include(${CMAKE_SOURCE_DIR}/tests/host/bench/trees.cmake)
talvek_host_test(insn SOURCES arch/arm64/kernel/insn.cpp)
target_include_directories(host_insn_test PRIVATE ${CMAKE_SOURCE_DIR}/arch/arm64/include)
talvek_host_test(bitmap OBJECTS bits)
talvek_host_test(cpumask SOURCES lib/cpumask.cpp lib/dec_and_lock.cpp OBJECTS bits)
talvek_host_test(sort SOURCES lib/sort.cpp lib/list_sort.cpp lib/test_list_sort.cpp)
talvek_host_test(numeric SOURCES lib/gcd.cpp lib/lcm.cpp lib/bcd.cpp lib/div64.cpp lib/int_sqrt.cpp lib/win_minmax.cpp lib/uuid.cpp lib/hexdump.cpp)
talvek_host_test(refcount SOURCES lib/refcount.cpp)
talvek_host_test(once SOURCES lib/once.cpp kernel/jump_label.cpp)
talvek_host_test(errseq SOURCES lib/errseq.cpp)
talvek_host_test(arith SOURCES lib/reciprocal_div.cpp lib/hweight.cpp lib/rational.cpp)
talvek_host_test(flex_proportions SOURCES lib/flex_proportions.cpp lib/ratelimit.cpp)
talvek_host_test(sbitmap SOURCES lib/sbitmap.cpp lib/cpumask.cpp OBJECTS bits)
talvek_host_test(timerqueue SOURCES lib/timerqueue.cpp lib/rbtree.cpp)
include(${CMAKE_SOURCE_DIR}/tests/host/bench/bits.cmake)
talvek_host_test(crc SOURCES lib/crc32.cpp lib/crc16.cpp lib/crc-ccitt.cpp crypto/crct10dif_common.cpp tests/host/bench/crc_zlib_ref.cpp)
target_link_libraries(host_crc_test PRIVATE z)
include(${CMAKE_SOURCE_DIR}/tests/host/bench/crc.cmake)
talvek_host_test(hashes SOURCES lib/sha1.cpp lib/siphash.cpp lib/chacha20.cpp)
talvek_host_test(checksum SOURCES lib/checksum.cpp)
talvek_host_test(glob SOURCES lib/glob.cpp)
talvek_host_test(dql SOURCES lib/dynamic_queue_limits.cpp)
talvek_host_test(parser SOURCES lib/parser.cpp lib/cmdline.cpp lib/argv_split.cpp)
talvek_host_test(flex_array SOURCES lib/flex_array.cpp lib/reciprocal_div.cpp)
talvek_host_test(small_services SOURCES lib/ucs2_string.cpp lib/fonts/fonts.cpp lib/fonts/font_8x8.cpp lib/fonts/font_8x16.cpp lib/earlycpio.cpp)
talvek_host_test(genalloc SOURCES lib/genalloc.cpp mm/util.cpp drivers/base/devres.cpp OBJECTS bits)
talvek_host_test(cpu_rmap SOURCES lib/cpu_rmap.cpp lib/refcount.cpp lib/cpumask.cpp lib/dec_and_lock.cpp OBJECTS bits)
talvek_host_test(lockref SOURCES lib/lockref.cpp)
talvek_host_test(memblock SOURCES mm/memblock.cpp)
talvek_host_test(mmzone SOURCES mm/mmzone.cpp kernel/power/main.cpp)
talvek_host_test(sparse OBJECTS mm_boot)
talvek_host_test(zone_setup OBJECTS mm_boot)
talvek_host_test(bootmem OBJECTS mm_boot)
talvek_host_test(page_alloc OBJECTS page_alloc bits)
talvek_host_test(vmstat SOURCES mm/vmstat.cpp mm/vmstat_refresh.cpp mm/vmstat_names.cpp lib/cpumask.cpp lib/find_bit.cpp)
talvek_host_test(mm_options SOURCES mm/hugetlb.cpp mm/early_ioremap.cpp mm/huge_memory.cpp mm/interval_tree.cpp lib/rbtree.cpp lib/cmdline.cpp)
talvek_host_test(page_alloc_extras SOURCES mm/debug_page_ref.cpp kernel/trace/trace_kmem.cpp mm/page_exact.cpp mm/page_frag.cpp mm/free_blocks.cpp mm/page_check.cpp mm/meminfo.cpp mm/show_mem.cpp mm/vmstat.cpp lib/cpumask.cpp lib/find_bit.cpp)
talvek_host_test(hash_table SOURCES mm/hash_table.cpp)
talvek_host_test(vmap_area SOURCES mm/vmap_area.cpp mm/vmap_pcpu.cpp mm/vmallocinfo.cpp mm/util.cpp mm/mmzone.cpp kernel/power/main.cpp lib/rbtree.cpp lib/llist.cpp)
talvek_host_test(mempool SOURCES mm/mempool.cpp)
talvek_host_test(dmapool SOURCES mm/dmapool.cpp drivers/base/devres.cpp)
talvek_host_test(scatterlist SOURCES lib/scatterlist.cpp lib/sg_pool.cpp mm/mempool.cpp mm/mempool_elements.cpp)
talvek_host_test(page_ref SOURCES mm/debug_page_ref.cpp kernel/jump_label.cpp)
talvek_host_test(kmemleak SOURCES mm/kmemleak.cpp mm/kmemleak_file.cpp lib/rbtree.cpp lib/crc32.cpp lib/hexdump.cpp lib/cpumask.cpp lib/find_bit.cpp)
talvek_host_test(page_contig SOURCES mm/page_contig.cpp mm/debug_page_ref.cpp kernel/trace/trace_kmem.cpp)
talvek_host_test(page_isolation SOURCES mm/page_isolation.cpp mm/page_contig.cpp mm/page_exact.cpp
                 OBJECTS page_alloc bits)
talvek_host_test(time_units SOURCES kernel/time/time.cpp kernel/time/timeconv.cpp kernel/time/timecounter.cpp)
talvek_host_test(timekeeping SOURCES kernel/time/timekeeping.cpp kernel/time/timekeeping_accumulate.cpp kernel/time/timekeeping_suspend.cpp kernel/time/timekeeping_crosststamp.cpp kernel/time/ntp.cpp kernel/time/clocksource.cpp kernel/time/jiffies.cpp kernel/time/time.cpp kernel/time/time_syscalls.cpp lib/string_kernel.cpp tests/host/timekeeping_seams.cpp)
talvek_host_test(timer_drivers SOURCES drivers/clocksource/arm_arch_timer_frames.cpp drivers/clocksource/mmio.cpp)
talvek_host_test(timers SOURCES kernel/time/timer.cpp kernel/time/hrtimer.cpp kernel/time/time_cpu.cpp kernel/time/time.cpp lib/timerqueue.cpp lib/rbtree.cpp lib/find_bit.cpp lib/cpumask.cpp lib/bitmap.cpp lib/hweight.cpp lib/hexdump.cpp tests/host/timers_seams.cpp)
talvek_host_test(sched_arith SOURCES kernel/sched/weights.cpp kernel/sched/fair_math.cpp kernel/sched/fair.cpp
    kernel/sched/pelt.cpp kernel/sched/fair_group.cpp kernel/sched/cpufreq.cpp kernel/sched/loadavg.cpp
    kernel/sched/cputime_adjust.cpp lib/rbtree.cpp lib/cpumask.cpp OBJECTS bits)
talvek_host_test(workqueue SOURCES kernel/workqueue/placement.cpp lib/cpumask.cpp OBJECTS bits)
talvek_host_test(irq_affinity_spread SOURCES kernel/irq/affinity_spread.cpp lib/cpumask.cpp lib/dec_and_lock.cpp OBJECTS bits)
talvek_host_test(gic_its SOURCES drivers/irqchip/irq-gic-v3-its-cmd.cpp drivers/irqchip/irq-gic-v3-its-lpi.cpp lib/list_sort.cpp)
talvek_host_test(gic SOURCES drivers/irqchip/irq-gic-common.cpp drivers/irqchip/irq-gic-v3-rdist.cpp lib/cpumask.cpp OBJECTS bits)
talvek_host_test(sched_rtdl SOURCES kernel/sched/cpupri.cpp kernel/sched/cpudeadline.cpp
    kernel/sched/deadline_math.cpp lib/cpumask.cpp OBJECTS bits)
talvek_host_test(sched_topology SOURCES kernel/sched/topology_build.cpp kernel/sched/topology_numa.cpp kernel/sched/lb_math.cpp
    lib/cpumask.cpp mm/mmzone.cpp kernel/power/main.cpp OBJECTS bits)
talvek_host_test(sched_balance SOURCES kernel/sched/lb_math.cpp
    lib/cpumask.cpp mm/mmzone.cpp kernel/power/main.cpp OBJECTS bits)
talvek_host_test(percpu_map SOURCES mm/percpu_map.cpp mm/percpu_layout.cpp lib/cpumask.cpp OBJECTS bits)
talvek_host_test(slub_layout SOURCES mm/slub_layout.cpp)
talvek_host_test(lockdep SOURCES kernel/locking/lockdep_bfs.cpp)
talvek_host_test(rcu SOURCES kernel/rcu/rcu_segcblist.cpp kernel/rcu/tree_geometry.cpp)
talvek_host_test(percpu_ref SOURCES lib/percpu-refcount.cpp lib/percpu_ida.cpp lib/cpumask.cpp OBJECTS bits)
talvek_host_test(rhashtable SOURCES lib/rhashtable.cpp mm/util.cpp)
# The ASN.1 decoder on certificates the host's openssl makes at build time.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/asn1-certs/rsa.der ${CMAKE_BINARY_DIR}/asn1-certs/ec.der
  COMMAND ${CMAKE_SOURCE_DIR}/tests/host/asn1/make-certs.sh ${CMAKE_BINARY_DIR}/asn1-certs
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/asn1/make-certs.sh VERBATIM)
add_custom_target(asn1_certs ALL DEPENDS ${CMAKE_BINARY_DIR}/asn1-certs/rsa.der)
talvek_host_test(asn1 SOURCES lib/asn1_decoder.cpp lib/oid_registry.cpp)
target_compile_definitions(host_asn1_test PRIVATE ASN1_CERT_DIR="${CMAKE_BINARY_DIR}/asn1-certs")
add_dependencies(host_asn1_test asn1_certs)
talvek_host_test(fault_inject SOURCES lib/fault-inject.cpp)
talvek_host_test(iommu_alloc SOURCES lib/iommu-helper.cpp lib/iommu-common.cpp lib/once.cpp kernel/jump_label.cpp
  lib/cpumask.cpp OBJECTS bits)
talvek_host_test(textsearch SOURCES lib/textsearch.cpp kernel/kmod.cpp)
talvek_host_test(vma_tree SOURCES mm/vma_tree.cpp lib/rbtree.cpp)
