// What the responder needs of the system it runs on, apart from the engine's own calls.
#pragma once

#include <cstdio>
#include <string>

#include "WString.h"

bool IsDirectory(const WString& path);
bool SetEnvironment(const WString& name, const WString& value);
// False when the variable is not set.
bool GetEnvironment(const WString& name, WString& value);

// The current time in UTC, ISO 8601 to the millisecond: "2024-05-01T12:00:00.000Z".
std::string UtcTimestamp();

// fopen with a wide path, opened under the host name's own bytes; mode is "ab" or "wb".
// Null when the path names no host file.
std::FILE* OpenFile(const WString& path, const char* mode);

// A file read whole, only when it is a regular file of at most limit bytes: a FIFO or a
// device is never waited on, and a file larger than limit is not read at all.
struct FileText {
    enum class Result { Read, NotRegular, TooLarge, Failed } result = Result::Failed;
    unsigned long long size = 0; // the file's size, when it could be had
    std::string text;
    WString error; // why it failed, when it did
};
FileText ReadRegularFile(const WString& path, size_t limit);

// Puts from in to's place, replacing it; false with errno (or the last error) set.
bool ReplaceFile(const WString& from, const WString& to);
bool RemoveFile(const WString& path);
// What the last failed call of this file or of the C library said, for a message.
WString LastSystemError();
