// TEMPORARY: the host tests' bit search, the same interim definitions the
// kernel links (lib/find_bit_interim.cpp) until lib/find_bit.cpp is merged;
// the host tests then list that file instead and this one goes.
#include "../../../lib/find_bit_interim.cpp"
