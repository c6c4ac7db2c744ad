// Controls of the host shims for the library's neighbouring services
// (CPUs and nodes, node allocation, work items, wait queues).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct cpumask;

// The CPU mask that cpumask_of_node() returns for a node (0-3), for the test
// to fill.
constexpr int host_nr_nodes = 4;
struct cpumask *host_node_cpus(int node);

// Makes every kmalloc_node() fail (or succeed again).
void host_kmalloc_node_fail(bool fail);

// Work items queued so far run now (and any they queue); how many ran.
size_t host_run_work();
size_t host_work_pending();
// flush_work calls so far, and a hook each call runs first (null: none).
unsigned long host_flush_work_calls();
void host_flush_work_hook(void (*hook)());

// A fatal signal is pending for every task while set.
void host_fatal_signal_set(bool pending);

// Stand-in sleepers on a wait queue, and how many are still asleep there.
struct waitqueue_head;
void host_wait_add(struct waitqueue_head *wq, int n);
int host_wait_count(struct waitqueue_head *wq);

// The reasons given to dump_page so far (a test clears them).
std::vector<std::string> &host_dumped_pages();
