// Fixture: a caller that declares what it calls instead of including the
// owner's header, once with another signature.
#include "internal.h"
#include <zorva/other.h>
extern "C" int num_drift(int v);
extern "C" long num_local(long v);
extern "C" long mm_self(long v);
extern "C" long mm_self(long v) { return num_drift((int)v) + num_local(v); }
namespace {
// A C-linkage declaration inside an anonymous namespace is the same entity.
extern "C" char num_table[];
} // namespace
