// What --explain meets, in the order it reports it: each path given, and inside a directory
// its entries sorted by name, depth first.
#pragma once

#include <vector>

#include "Directory.h"
#include "WString.h"

struct ExplainItem {
    enum class Kind {
        File,     // to be judged
        Unlisted, // a directory that could not be listed
    };
    WString path;
    Kind kind;
    WString shown; // the path as the system writes it (ShownPath); empty when that is path itself

    const WString& Shown() const { return shown.empty() ? path : shown; }
};

class ExplainWalk {
public:
    explicit ExplainWalk(const std::vector<WString>& paths);

    // The next item, written into item's own room; false once everything has been walked.
    bool Next(ExplainItem& item);

private:
    // A directory being walked; the first level holds the paths given. A level keeps its room
    // for the next directory as deep.
    struct Level {
        WString directory;
        WString shown; // the directory as the system writes it: its entries' names are the disk's
        bool shownAsWalked = false; // it is shown as directory itself (shown empty)
        DirectoryListing entries;
        size_t next = 0;
    };
    std::vector<Level> m_levels;
    size_t m_depth = 0; // the levels being walked, the paths given first
};
