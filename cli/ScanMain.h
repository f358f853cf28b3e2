#pragma once

#include <vector>

#include "WString.h"

// The whole program, given its arguments without the program name; returns the exit status.
int ScanMain(const std::vector<WString>& args);
