// The version banner: the fixed release text and the build's own fields.
#include <zorva/version.h>
#include <zorva/utsname.h>
#include <zorva/user_namespace.h>

#ifndef ZORVA_BUILD_ACCOUNT
#define ZORVA_BUILD_ACCOUNT "talvek@builder"
#endif
#ifndef ZORVA_COMPILER
#define ZORVA_COMPILER "clang"
#endif
#ifndef ZORVA_BUILD_DATE
#define ZORVA_BUILD_DATE "unknown"
#endif

#define ZORVA_RELEASE "4.14.0-115.26.1.qd4x.51.aarch64.debug"

extern "C" const char zorva_banner[] =
	"Zorva version " ZORVA_RELEASE " Tessaryn Zorva Harrowd Server @ TX4M (" ZORVA_BUILD_ACCOUNT
	") (" ZORVA_COMPILER ") #1 SMP " ZORVA_BUILD_DATE "\n";
extern "C" const char zorva_release[] = ZORVA_RELEASE;
// The kernel version string: build number, kind and build date.
extern "C" const char zorva_version[] = "#1 SMP " ZORVA_BUILD_DATE;

// The initial UTS namespace: the fixed system names and the host and domain
// names every task starts with.
extern "C" struct uts_namespace init_uts_ns = {
	.kref = {ATOMIC_INIT(2)},
	.name = {"Zorva", "(none)", ZORVA_RELEASE, "#1 SMP " ZORVA_BUILD_DATE, "aarch64", "(none)"},
	.user_ns = &init_user_ns,
	.ucounts = nullptr,
	.ns = {nullptr, &utsns_operations, 0xEFFFFFFEU},
};
