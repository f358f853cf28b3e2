// The smallest registry hive file: a base block and one bin holding an empty root key and
// its security cell. hivex can change a hive but not start one; it takes over from here.
#pragma once

#include <string>

// Writes the seed to path; false when the file can't be written.
bool WriteSeedHive(const std::string& path);
