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
    std::optional<WString> imagePath; // none: the default, System32\drivers\NAME.sys
    DWORD start = 0;
    DWORD type = 0;
    DWORD errorControl = 0;
};

// Every service of the current control set. False with error when they can't be read.
bool ReadServices(const WString& systemRoot, std::vector<Service>& services, WString& error);

// Sets the service's Start and nothing else, giving the value it had. False with error.
bool SetServiceStart(const WString& systemRoot, const WString& name, DWORD start, DWORD& previous,
                     WString& error);

// The offline machine's name, from the hive's ComputerName (the host's; Windows asks the
// system itself); empty when unknown.
WString SystemComputerName(const WString& systemRoot);
