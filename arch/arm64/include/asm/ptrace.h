// The saved register frame.
#pragma once
#include <zorva/compiler.h>
struct pt_regs;
__BEGIN_C
void show_regs(struct pt_regs *regs);
__END_C
