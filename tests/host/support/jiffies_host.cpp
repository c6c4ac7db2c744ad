// The tick counter on the host: tests set it to the time they need.
#include <zorva/jiffies.h>

volatile unsigned long jiffies;
