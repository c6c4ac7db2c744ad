// The kernel's version strings (init/version.cpp).
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// The version banner printed first at boot.
extern const char zorva_banner[];
// The release, such as "4.14.0-...", and the version ("#1 SMP <date>").
extern const char zorva_release[];
extern const char zorva_version[];
__END_C
