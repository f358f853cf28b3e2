// Directory listing for --explain's walk, through the platform's own calls.
#pragma once

#include <vector>

#include "WString.h"

enum class EntryKind {
    File,      // a regular file, also through a link
    Directory, // a directory, not through a link (nor, on Windows, a junction or mount point)
};

struct DirectoryEntry {
    WString name;
    EntryKind kind;
};

// The entries of directory that the walk meets, sorted by name; "." and "..", links to
// directories and entries that are neither files nor directories are left out. False when
// the directory can't be listed.
bool ListDirectory(const WString& directory, std::vector<DirectoryEntry>& entries);

// directory + separator + name; no second separator when directory ends with one.
WString JoinPath(const WString& directory, const WString& name);
