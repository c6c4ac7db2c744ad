// What the C++ compiler expects of its runtime in a freestanding kernel.
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/panic.h>

extern "C" {
void *__dso_handle = nullptr;

// Destructors of global objects never run: the kernel does not exit.
int __cxa_atexit(void (*)(void *), void *, void *) { return 0; }


void __cxa_pure_virtual(void) { panic("pure virtual function called"); }

// The stack-protector guard. The start function sets its boot value from the
// random pool (step 9); the libraries linked in test it too. The failure
// handler is in the panic code.
uintptr_t __stack_chk_guard = 0x5a17e57c0ffee000ULL;
}

void *operator new(size_t, void *p) noexcept { return p; }
