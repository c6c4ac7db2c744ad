// Fixture: a second shared header that declares num_twice again.
#pragma once
extern "C" int num_twice(void);
