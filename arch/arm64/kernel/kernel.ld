/* Link map of the kernel image: file offset N is linked at 0xffff000008080000 + N. */
OUTPUT_ARCH(aarch64)
ENTRY(_head)

KIMAGE_VADDR = 0xffff000008000000;
TEXT_OFFSET = 0x80000;

SECTIONS
{
	. = KIMAGE_VADDR + TEXT_OFFSET;
	.head.text : { KEEP(*(.head.text)) }

	_text = .;
	.text : {
		_stext = .;
		__idmap_text_start = .;
		KEEP(*(.idmap.text))
		__idmap_text_end = .;
		*(.text .text.*)
		. = ALIGN(16);
		__sched_text_start = .;
		*(.sched.text)
		__sched_text_end = .;
		. = ALIGN(16);
		__cpuidle_text_start = .;
		*(.cpuidle.text)
		__cpuidle_text_end = .;
		. = ALIGN(16);
		__lock_text_start = .;
		*(.spinlock.text)
		__lock_text_end = .;
		. = ALIGN(16);
		__exception_text_start = .;
		*(.exception.text)
		__exception_text_end = .;
		. = ALIGN(16);
		__irqentry_text_start = .;
		*(.irqentry.text)
		__irqentry_text_end = .;
		/* Fixups of faulting accesses: the exception table points here. */
		*(.fixup)
		/* The trampoline page, mapped at a fixed address in the user and the
		   kernel tables while the kernel is unmapped at EL0. */
		. = ALIGN(0x10000);
		__entry_tramp_text_start = .;
		KEEP(*(.entry.tramp.text))
		. = ALIGN(0x10000);
		__entry_tramp_text_end = .;
		_etext = .;
	}

	. = ALIGN(0x1000);
	.rodata : {
		__start_rodata = .;
		*(.rodata .rodata.*)
		*(.data.rel.ro .data.rel.ro.*)
		. = ALIGN(8);
		__start___param = .;
		KEEP(*(__param))
		__stop___param = .;
		/* Faulting instructions and their fixups, sorted at boot. */
		. = ALIGN(8);
		__start___ex_table = .;
		KEEP(*(__ex_table))
		__stop___ex_table = .;
		. = ALIGN(8);
		__start___modver = .;
		KEEP(*(__modver))
		__stop___modver = .;
		. = ALIGN(8);
		__start_ktest_suites = .;
		KEEP(*(.ktest.suites))
		__stop_ktest_suites = .;
		__end_rodata = .;
	}
	.got : { *(.got .got.plt) }

	. = ALIGN(0x10000);
	__init_begin = .;
	.init.text : {
		_sinittext = .;
		KEEP(*(.init.text.entry))
		*(.init.text .init.text.*)
		/* Replacement sequences: only read, by the boot-time patcher. */
		KEEP(*(.altinstr_replacement))
		_einittext = .;
	}

	/* The PE ".data" section starts with the init data. */
	. = ALIGN(0x10000);
	_sdata = .;
	.init.data : {
		*(.init.data .init.data.*)
		*(.init.rodata .init.rodata.*)
		/* The alternative-instruction table, patched once at boot. */
		. = ALIGN(4);
		__alt_instructions = .;
		KEEP(*(.altinstructions))
		__alt_instructions_end = .;
		. = ALIGN(8);
		__setup_start = .;
		KEEP(*(.init.setup))
		__setup_end = .;
		__initcall_start = .;
		KEEP(*(.initcallearly.init))
		__initcall0_start = .;
		KEEP(*(.initcall0.init))
		__initcall1_start = .;
		KEEP(*(.initcall1.init))
		__initcall2_start = .;
		KEEP(*(.initcall2.init))
		__initcall3_start = .;
		KEEP(*(.initcall3.init))
		__initcall4_start = .;
		KEEP(*(.initcall4.init))
		__initcall5_start = .;
		KEEP(*(.initcall5.init))
		__initcall6_start = .;
		KEEP(*(.initcall6.init))
		__initcall7_start = .;
		KEEP(*(.initcall7.init))
		__initcall_end = .;
		__con_initcall_start = .;
		KEEP(*(.con_initcall.init))
		__con_initcall_end = .;
		__init_array_start = .;
		KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array))
		__init_array_end = .;
	}
	/* The template of every CPU's per-CPU area: copied into each CPU's unit
	   of the first per-CPU chunk at boot, freed with the init memory. */
	. = ALIGN(0x10000);
	.data..percpu : {
		__per_cpu_load = .;
		__per_cpu_start = .;
		KEEP(*(.data..percpu..first))
		*(.data..percpu)
		. = ALIGN(128);
		*(.data..percpu..shared_aligned)
		__per_cpu_end = .;
	}
	. = ALIGN(0x10000);
	__init_end = .;

	.data : {
		/* The bug table is written at run time (the once-warnings' done bit). */
		. = ALIGN(4);
		__start___bug_table = .;
		KEEP(*(__bug_table))
		__stop___bug_table = .;
		/* Dynamic-debug call sites: their flags change at run time. */
		. = ALIGN(8);
		__start___verbose = .;
		KEEP(*(__verbose))
		__stop___verbose = .;
		*(.data.boot)
		*(.data.read_mostly)
		*(.data .data.*)
		/* Padding to the PE file alignment must be inside the section, or the
		   flat image ends before the raw data the PE header promises. */
		. = ALIGN(0x200);
	}
	_edata = .;

	.bss (NOLOAD) : {
		. = ALIGN(16);
		__bss_start = .;
		*(.bss .bss.* COMMON)
		. = ALIGN(16);
		__bss_stop = .;
	}

	/* Zero-initialised in spirit but never cleared at boot: their users
	   clear what they hand out (the early boot arena). */
	. = ALIGN(0x10000);
	.noclear (NOLOAD) : {
		*(.noclear .noclear.*)
	}

	/* The leak detector's early log: not cleared (only its count needs a
	   start value) and given to the page allocator once the log ends. */
	. = ALIGN(0x10000);
	.kmemleak_log (NOLOAD) : {
		__kmemleak_log_start = .;
		KEEP(*(.kmemleak_log))
		. = ALIGN(0x10000);
		__kmemleak_log_end = .;
	}

	/* Outside the zero-initialised range: the boot code clears these itself
	   and runs on them while the BSS is cleared. */
	. = ALIGN(0x10000);
	.tables (NOLOAD) : {
		identity_tables = .;
		. += 3 * 0x10000;
		swapper_pg_dir = .;
		. += 3 * 0x10000;
		trampoline_tables = .;
		. += 0x10000;
	}
	/* Stacks are 64 KiB on a 128 KiB boundary: bit 16 of an address on a
	   healthy stack is clear, which is what the vectors' overflow check tests. */
	. = ALIGN(0x20000);
	.stacks (NOLOAD) : {
		init_stack = .;
		. += 0x10000;
		init_stack_top = .;
	}
	_end = .;

	/DISCARD/ : { *(.eh_frame .eh_frame_hdr .comment .note .note.* .ARM.exidx*) }
}

_kernel_size = _end - _head;
_text_start_offset = _text - _head;
_pe_text_size = _sdata - _text;
_pe_data_offset = _sdata - _head;
_pe_data_vsize = _end - _sdata;
_pe_data_rawsize = _edata - _sdata;
initial_tables_size = trampoline_tables - identity_tables;

ASSERT(_head == 0xffff000008080000, "the image must be linked at 0xffff000008080000")
ASSERT(_text - _head == 0x1000, "the text proper must start at offset 0x1000")
ASSERT(initial_tables_size == 0x60000, "identity and kernel tables are three 64 KiB tables each")
ASSERT((init_stack & 0x1ffff) == 0, "the init stack must be 128 KiB aligned")
ASSERT(_end <= KIMAGE_VADDR + 0x18000000, "the image must fit in the level-3 table of the initial kernel map")
