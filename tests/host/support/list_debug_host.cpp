// The list integrity checks are called by every list insertion and
// unlinking in <zorva/list.h>, so every host test gets the real ones.
#include "../../../lib/list_debug.cpp"
