/*
 * A QEMU TCG plugin that counts guest instructions on one vCPU.
 *
 * Arguments (-plugin libinsncount.so,arg=...):
 *   stop=0xADDR   print "insncount: reached 0x...: N" the first time the guest
 *                 executes the instruction at virtual address ADDR (the count
 *                 includes everything executed before it), and end the
 *                 emulator there: a guest that never ends by itself need not
 *                 be waited for.
 *   percpu=1      count each vCPU apart: a window counts only the instructions
 *                 of the vCPU that opened it (the caller of a cross-CPU
 *                 call, say), not those other vCPUs run meanwhile.
 * Window markers: the guest brackets a measured region with the hint
 * instructions HINT #100 (start) and HINT #101 (stop), which the processor
 * executes as no-ops; each stop prints "insncount: window K: N" with the
 * instructions executed between the two markers (the markers excluded).
 * At exit: "insncount: total: N".
 *
 * QEMU ships no plugin header; these are the few documented entry points of
 * plugin API version 1 that this plugin uses.
 */
#include <inttypes.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
typedef struct qemu_info_t qemu_info_t;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 = 0 };
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS = 0 };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t, struct qemu_plugin_tb *);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t, qemu_plugin_vcpu_tb_trans_cb_t);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *, size_t);
const void *qemu_plugin_insn_data(const struct qemu_plugin_insn *);
size_t qemu_plugin_insn_size(const struct qemu_plugin_insn *);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn *);
void qemu_plugin_register_vcpu_insn_exec_inline(struct qemu_plugin_insn *, enum qemu_plugin_op,
                                                void *, uint64_t);
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn *, qemu_plugin_vcpu_udata_cb_t,
                                            enum qemu_plugin_cb_flags, void *);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t, qemu_plugin_udata_cb_t, void *);
void qemu_plugin_outs(const char *);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

#define HINT_START 0xd5032c9fu /* hint #100 */
#define HINT_STOP 0xd5032cbfu  /* hint #101 */

#define MAX_VCPUS 64

static uint64_t count;
static uint64_t window_start;
static bool percpu;
static uint64_t vcpu_count[MAX_VCPUS];
static uint64_t vcpu_window_start[MAX_VCPUS];
static unsigned window_no;
static uint64_t stop_addr;
static bool stop_seen;

static void say(const char *fmt, uint64_t a, uint64_t b)
{
	char buf[128];
	snprintf(buf, sizeof(buf), fmt, a, b);
	qemu_plugin_outs(buf);
}

/* The marker's own count has already been added when its callback runs
 * (inline adds are emitted before callbacks). */
static void on_start(unsigned int vcpu, void *u)
{
	window_start = count;
	if (vcpu < MAX_VCPUS)
		vcpu_window_start[vcpu] = vcpu_count[vcpu];
}

static void on_stop(unsigned int vcpu, void *u)
{
	uint64_t n = count - 1 - window_start;
	if (percpu && vcpu < MAX_VCPUS)
		n = vcpu_count[vcpu] - 1 - vcpu_window_start[vcpu];
	say("insncount: window %" PRIu64 ": %" PRIu64 "\n", window_no++, n);
}

/* Per-vCPU mode: one callback per instruction (before the markers' own). */
static void on_insn(unsigned int vcpu, void *u)
{
	if (vcpu < MAX_VCPUS)
		vcpu_count[vcpu]++;
}

static void on_stop_addr(unsigned int vcpu, void *u)
{
	if (!stop_seen) {
		stop_seen = true;
		say("insncount: reached 0x%" PRIx64 ": %" PRIu64 "\n", stop_addr, count - 1);
		exit(0);
	}
}

static void on_tb(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
	size_t n = qemu_plugin_tb_n_insns(tb);
	for (size_t i = 0; i < n; i++) {
		struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
		qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64, &count, 1);
		if (percpu)
			qemu_plugin_register_vcpu_insn_exec_cb(insn, on_insn, QEMU_PLUGIN_CB_NO_REGS, NULL);
		uint32_t op = 0;
		if (qemu_plugin_insn_size(insn) == 4)
			memcpy(&op, qemu_plugin_insn_data(insn), 4);
		if (op == HINT_START)
			qemu_plugin_register_vcpu_insn_exec_cb(insn, on_start, QEMU_PLUGIN_CB_NO_REGS, NULL);
		else if (op == HINT_STOP)
			qemu_plugin_register_vcpu_insn_exec_cb(insn, on_stop, QEMU_PLUGIN_CB_NO_REGS, NULL);
		if (stop_addr && qemu_plugin_insn_vaddr(insn) == stop_addr)
			qemu_plugin_register_vcpu_insn_exec_cb(insn, on_stop_addr, QEMU_PLUGIN_CB_NO_REGS, NULL);
	}
}

static void at_exit(qemu_plugin_id_t id, void *u) { say("insncount: total: %" PRIu64 "\n", count, 0); }

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id,
                                                              const qemu_info_t *info, int argc,
                                                              char **argv)
{
	for (int i = 0; i < argc; i++)
		if (!strncmp(argv[i], "stop=", 5))
			stop_addr = strtoull(argv[i] + 5, NULL, 0);
		else if (!strcmp(argv[i], "percpu=1"))
			percpu = true;
	qemu_plugin_register_vcpu_tb_trans_cb(id, on_tb);
	qemu_plugin_register_atexit_cb(id, at_exit, NULL);
	return 0;
}
