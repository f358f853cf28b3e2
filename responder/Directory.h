// Directory listing for --explain's walk, through the platform's own calls.
#pragma once

#include <vector>

#include "WString.h"

enum class EntryKind {
    File,      // a regular file, also through a link
    Directory, // a directory, not through a link (nor, on Windows, a junction or mount point)
};

// The entries of one directory, their names in one buffer: a listing used again for the next
// directory allocates nothing once it has held one as large.
class DirectoryListing {
public:
    size_t Count() const { return m_entries.size(); }
    WStringView Name(size_t entry) const { return NameOf(m_entries[entry]); }
    EntryKind Kind(size_t entry) const { return m_entries[entry].kind; }

    void Clear()
    {
        m_names.clear();
        m_entries.clear();
    }
    void Add(WStringView name, EntryKind kind)
    {
        m_entries.push_back({m_names.size(), name.size(), kind});
        m_names.append(name);
    }
    // A name of ASCII bytes, each its own unit.
    void AddAscii(std::string_view name, EntryKind kind)
    {
        m_entries.push_back({m_names.size(), name.size(), kind});
        AppendUnits(m_names, name.data(), name.data() + name.size());
    }
    // By name, unit by unit.
    void SortByName()
    {
        std::sort(m_entries.begin(), m_entries.end(),
                  [&](const Entry& left, const Entry& right) { return NameOf(left) < NameOf(right); });
    }

private:
    struct Entry {
        size_t offset;
        size_t length;
        EntryKind kind;
    };
    WStringView NameOf(const Entry& entry) const
    {
        return WStringView(m_names).substr(entry.offset, entry.length);
    }

    WString m_names;
    std::vector<Entry> m_entries;
};

// The entries of directory that the walk meets, sorted by name; "." and "..", links to
// directories and entries that are neither files nor directories are left out. False when
// the directory can't be listed.
bool ListDirectory(const WString& directory, DirectoryListing& entries);

// Appends a separator, unless path ends with one, and name.
void AppendPathName(WString& path, WStringView name);

// directory + separator + name; no second separator when directory ends with one.
inline WString JoinPath(const WString& directory, WStringView name)
{
    WString path = directory;
    AppendPathName(path, name);
    return path;
}
