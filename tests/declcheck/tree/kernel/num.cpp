// Fixture: the owner. num_table has its bound here only (not a problem).
#include <zorva/num.h>
extern "C" {
int num_parse(const char *s, int *res) { *res = 0; return 0; }
int num_twice(void) { return 2; }
char num_table[4];
long num_drift(long v) { return v; }
long num_local(long v) { return v; }
}
