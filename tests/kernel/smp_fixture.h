// The secondary CPUs for suites that need them. The first kernel thread
// starts them at boot; until it exists, the fixture does: an idle task per
// CPU made by hand, the CPUs prepared and brought up to the point where
// their idle loop runs (the later states need the hot-plug threads).
#pragma once

// Whether every present CPU runs; starts them when nothing did yet.
bool ktest_secondaries_up(void);
