// The name of the machine a report speaks of, and where that name came from.
#pragma once

#include "WString.h"

struct MachineName {
    WString name;       // empty when it can't be had
    const char* source; // "computer-name" (Windows) or "host-name" (the host the scanner runs on)
};

MachineName ComputerName();
