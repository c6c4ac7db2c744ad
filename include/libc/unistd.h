#pragma once
#include <zorva/types.h>
