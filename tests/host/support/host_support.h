// What host unit tests may inspect of the host shims.
#pragma once
#include <string>
#include <cstddef>

// Everything printk wrote since the last clear.
std::string &host_log();

// Allocation failure injection: after `n` more successful allocations every
// allocation fails, from object caches and pools or from kmalloc(); -1 turns
// failures off.
void host_fail_cache_allocs_after(long n);
void host_fail_kmalloc_after(long n);
// Counts a failure countdown down: true once it reached 0 (never when -1).
bool host_countdown_expired(long &countdown);
// Objects of the named cache currently allocated (-1: no such cache).
long host_kmem_cache_live(const char *name);
// kmalloc() blocks currently allocated.
long host_kmalloc_live();
// For the other kmalloc entries: whether this allocation is to fail, and
// counting a block in or out.
bool host_kmalloc_fail_now();
void host_kmalloc_count(long n);
// Whole-page blocks (__get_free_pages) currently allocated, and failure
// injection for them.
long host_pages_live();
void host_fail_pages_after(long n);

// Runs every queued RCU callback (the end of a grace period); returns how
// many ran.
size_t host_rcu_flush();

// The name registered for a CPU hot-plug state, and running its tear-down.
const char *host_cpuhp_name(int state);
int host_cpuhp_teardown(int state, unsigned int cpu);
