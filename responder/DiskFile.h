// The responder's small files on the swept disk (the records beside quarantined files): read
// with a bound and written whole, by the same rules as the removal's own renames.
#pragma once

#include <string>

#include "WString.h"

// Reads the regular file at path, refusing one of more than limit bytes. False with error;
// missing tells a file that is not there from one that can't be read.
bool ReadDiskFile(const WString& path, size_t limit, std::string& bytes, bool& missing, WString& error);

// Puts bytes at path as a whole: a new file beside it, flushed, then renamed over it. False
// with error, the file as it was.
bool WriteDiskFile(const WString& path, const std::string& bytes, WString& error);
