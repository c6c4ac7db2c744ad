// The tick counter on the host: tests set it to the time they need.
#include <zorva/jiffies.h>

extern "C" volatile unsigned long jiffies;
volatile unsigned long jiffies;
