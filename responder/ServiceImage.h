// Which file a service's image path names, in every form Windows accepts for a driver.
#pragma once

#include "Services.h"
#include "WString.h"

// The image path as a path below the Windows directory ("System32\drivers\x.sys"), or none
// when it names a file elsewhere. Forms: "\SystemRoot\...", "%SystemRoot%\...",
// "System32\..." (relative to the Windows directory), "\??\C:\...", "C:\..." and a bare
// name in the default drivers directory. On a rescue system (a systemRoot without a drive)
// a drive path counts when it names the Windows directory at the top of its volume.
std::optional<WString> BelowSystemRoot(const Service& service, const WString& systemRoot);

// True when the service's image path names file, a path below systemRoot.
bool NamesFile(const Service& service, const WString& file, const WString& systemRoot);
