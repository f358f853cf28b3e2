// The services of the swept system, as the service keys hold them: offline the SYSTEM hive
// under the Windows directory (read and changed with hivex), on Windows the service
// control manager.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "WString.h"

struct Service {
    WString name;
    WString controlSet;               // offline the key that holds it ("ControlSet001"); empty on Windows
    std::optional<WString> imagePath; // none: the default, System32\drivers\NAME.sys
    std::optional<DWORD> start;       // none: Start is not a 4-byte REG_DWORD
    DWORD type = 0;
    DWORD errorControl = 0;
    bool ambiguous = false; // another key beside it differs only in case: never changed
};

// One Start to change: the service (exactly as named, in its control set) must hold from.
struct StartChange {
    WString name;
    WString controlSet;
    DWORD from = 0;
    DWORD to = 0;
};

// The largest SYSTEM hive read: bigger ones are refused with their size.
constexpr unsigned long long kMaximumHiveBytes = 512ull << 20;

// Every service of every control set. False with error when they can't be read.
bool ReadServices(const WString& systemRoot, std::vector<Service>& services, WString& error);

// True when there are no services to look at: offline, no SYSTEM hive at all (a tree that is
// no whole Windows directory); never on Windows.
bool ServicesAreMissing(const WString& systemRoot);

// Whether the services can be changed at all; false with why (offline: a hive that is
// unreadable, refused, or still awaiting its logs).
bool CanChangeServices(const WString& systemRoot, WString& error);

// Makes every change or none. Offline the hive is written once, whole, over the old one
// after that is kept as keptCopy (a path beneath systemRoot); on Windows through the
// service control manager, keptCopy unused. False with error.
bool ChangeServiceStarts(const WString& systemRoot, const std::vector<StartChange>& changes,
                         const WString& keptCopy, WString& error);

// Where this run keeps the hive as it was before its first change; empty on Windows.
WString HiveCopyPath(const WString& systemRoot, const std::string& startedAt);

// The control set that the legacy form of a record means (Select\Current's); empty on Windows.
WString CurrentControlSetName(const WString& systemRoot);

// The offline machine's name, from the hive's ComputerName (the host's; Windows asks the
// system itself); empty when unknown.
WString SystemComputerName(const WString& systemRoot);
