// The quarantine of a driver file: the name it takes, the name it came from, the rename that
// puts it there and the one that takes it back.
#pragma once

#include <windows.h>

#include <optional>

#include "WString.h"

// A quarantined file keeps its full name with this suffix, in the same directory.
extern const WCHAR kQuarantineSuffix[];

// The path followed by the suffix.
WString QuarantineNameOf(const WString& path);

// True when the path ends with the suffix, exactly (case and all): such a file is never
// judged again, whatever stands before it.
bool HasQuarantineSuffix(const WCHAR* path);

// The path without its suffix; none unless the path ends with the suffix exactly and the
// file's own name ("\" or "/" ends the directory part) is more than the suffix.
std::optional<WString> OriginalNameOf(const WString& quarantinePath);

// Renames the file to its quarantine name, or deletes it when the rename fails. False when
// the file could be neither renamed nor deleted.
bool QuarantineFile(const WCHAR* path);

// Renames a quarantined file back to its original name, never replacing a file of that
// name. False when it can't (GetLastError says why; ERROR_INVALID_NAME when the path is
// not a quarantine name).
bool RestoreFile(const WString& quarantinePath);
