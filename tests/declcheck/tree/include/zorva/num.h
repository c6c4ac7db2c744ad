// Fixture: the owner's header of kernel/num.cpp.
#pragma once
extern "C" {
__attribute__((warn_unused_result)) int num_parse(const char *s, int *res);
int num_twice(void);
extern char num_table[];
}
#define NUM_MAX 16
