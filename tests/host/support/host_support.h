// What host unit tests may inspect of the host shims.
#pragma once
#include <string>

// Everything printk wrote since the last clear.
std::string &host_log();
