// The quarantined files of the drivers directory: listing them, and putting them back.
#pragma once

#include <vector>

#include "Output.h"
#include "RunLog.h"
#include "WString.h"

// "PATH<TAB>SIZE<TAB>SHA256" per file, a line each; exit status 2 when the directory can't be listed.
int ListQuarantine(Output& output);

// Renames each file back to its name without ".qelbackup", never replacing a file of that
// name; files empty means every quarantined file. A service that a scan disabled for the
// file gets its Start back. Exit status 3 when one could not be restored.
int Restore(const std::vector<WString>& files, const WString& systemRoot, RunLog& runLog, Output& output);
