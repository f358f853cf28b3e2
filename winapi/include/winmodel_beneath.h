// Reading and writing whole files beneath the Windows directory by the file layer's rules,
// for the responder's records and the SYSTEM hive: no link followed, no "..", no name that
// another entry matches by case alone, nothing but a regular file opened.
#pragma once

#include <windows.h>

#include <functional>

namespace winmodel {

// Opens the regular file at path, which must lie beneath the Windows directory, for
// reading. The caller closes the descriptor; -1 with the Win32 error in error.
int OpenBeneathForReading(const WCHAR* path, DWORD& error);

// Writes the file at path, beneath the Windows directory, as a whole: fill writes it to a
// new file beside path (created with O_EXCL|O_NOFOLLOW under the first free one of a bounded
// run of names, a leftover there kept as it is), which is flushed and then renamed
// to path, over the regular file there when replace, else only where the name is free; the
// directory is flushed after. ERROR_SUCCESS, or the Win32 error with path as it was.
DWORD WriteBeneath(const WCHAR* path, bool replace, const std::function<bool(int fd)>& fill);

// The Windows directory is SystemRoot as the layer first reads it, once for the run rather
// than per open; after SystemRoot is set or unset, this makes the layer read it again.
void WindowsDirectoryChanged();

} // namespace winmodel
