// The record beside a quarantined file of the services whose Start a removal changed:
// "NAME<TAB>START<TAB>CONTROLSET" a line each (without the control set, the current one),
// and "#hive-copy<TAB>PATH" naming where the hive was kept as it was before.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "WString.h"

struct RecordEntry {
    WString name;
    WString controlSet; // empty: the current control set (or, on Windows, the manager's)
    DWORD start = 0;    // what it was before the removal set 4
};

struct ServiceRecord {
    std::vector<RecordEntry> entries;
    WString hiveCopy;             // below the Windows directory; empty when none was kept
    std::vector<WString> refused; // lines that say nothing sound, as they stand
};

// The largest record read: a bigger one is refused.
constexpr size_t kMaximumRecordBytes = 64 * 1024;

// "#hive-copy<TAB>PATH", as the record holds it.
WString HiveCopyLine(const WString& path);

std::string FormatRecord(const ServiceRecord& record);
// An entry whose old Start is not 0 to 4 is refused with the other unsound lines.
ServiceRecord ParseRecord(const std::string& text);

// The entries of later replace those of earlier for the same service of the same control set.
ServiceRecord MergeRecords(const ServiceRecord& earlier, const ServiceRecord& later);
