// The range of page frames of the linear map, for host tests that set up no
// memory: empty.
extern "C" {
unsigned long min_low_pfn;
unsigned long max_low_pfn;
}
