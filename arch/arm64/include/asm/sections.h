// Boundaries of the kernel image's sections that only the architecture's
// code uses, as the linker script (kernel.ld) and the image header define
// them. The generic ones (_text, _end, the BSS) are in <zorva/init.h>.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// The image header: the first byte of the image.
extern char _head[];
// The identity-mapped text and the entry trampoline's text.
extern char __idmap_text_start[], __idmap_text_end[];
extern char __entry_tramp_text_start[];
// The leak detector's early log, given back to the page allocator once the
// log ends.
extern char __kmemleak_log_start[], __kmemleak_log_end[];
// The link address of the image, as the image header records it.
extern u64 image_link_base;
// The vDSO image the kernel maps into user processes.
extern char vdso_start[], vdso_end[];
__END_C
