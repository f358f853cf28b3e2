// Why a file or directory could not be read, as a word for scripts and a phrase for people.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "WString.h"

struct FileProblem {
    const char* word;   // "access-denied", "link", ...: one token, for tab-separated output
    const char* phrase; // "access denied", ...
};

FileProblem ProblemOf(DWORD error);

// The problem that keeps path from being read, or none when it opens and reads. Only what
// the verdict did not read calls for this: it opens the file once more.
std::optional<FileProblem> UnreadableProblem(const WCHAR* path);

// "can't list the drivers directory PATH: PHRASE"
WString ListingProblem(const WString& directory, DWORD error);
