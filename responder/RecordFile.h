// The files that record a run (--report, --log): written whole or said to have failed, and
// never inside the drivers directory that the run acts on.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "FilePtr.h"
#include "WString.h"

// A report goes into a new file beside its place and takes that place when it is whole, so a
// run cut short or a full disk never leaves half a report, nor truncates an old one early.
class ReportFile {
public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    bool Create(const WString& path);
    const WString& PartialPath() const { return m_partial; }
    // Writes text, then puts the file in its place; false (the partial file removed) when
    // any step fails.
    bool Commit(const std::string& text);

private:
    FilePtr m_file;
    WString m_path;
    WString m_partial;
};

// Whether path, a file that may not exist yet, would lie in one of the drivers directories:
// a new file beside it is looked for in their listings, so that any spelling of the path
// (case, links, a relative one) is seen through.
bool IsInDriversDirectory(const WString& path);
