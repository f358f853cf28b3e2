// The name of the machine a report speaks of, and where that name came from.
#pragma once

#include "WString.h"

struct MachineName {
    WString name;                  // empty when it can't be had
    const char* source = "";       // "computer-name" (Windows), "registry" (the swept tree's own
                                   // SYSTEM hive, offline) or "host-name" (the host the scanner runs on)
};

// systemRoot: the Windows directory swept; offline, its hive names the machine.
MachineName ComputerName(const WString& systemRoot);
