#include "ExplainWalk.h"

#include "ShownPath.h"
#include "System.h"

ExplainWalk::ExplainWalk(const std::vector<WString>& paths)
{
    Level given;
    for (const WString& path : paths) {
        // A path given is entered even through a link: the user named it. Anything else,
        // a missing path too, is judged as a file, as a single file always was.
        given.entries.push_back({path, IsDirectory(path) ? EntryKind::Directory : EntryKind::File});
    }
    m_levels.push_back(std::move(given));
}

bool ExplainWalk::Next(ExplainItem& item)
{
    while (!m_levels.empty()) {
        Level& level = m_levels.back();
        if (level.next == level.entries.size()) {
            m_levels.pop_back();
            continue;
        }
        const DirectoryEntry& entry = level.entries[level.next++];
        const bool given = level.directory.empty();
        WString path = given ? entry.name : JoinPath(level.directory, entry.name);
        // Empty where the path is shown as it is: most walks, and one string less a file.
        WString shown = given                 ? ShownPath(path)
                        : level.shownAsWalked ? WString()
                                              : JoinPath(level.shown, entry.name);
        if (shown == path)
            shown.clear();
        if (entry.kind == EntryKind::File) {
            item = {std::move(path), ExplainItem::Kind::File, std::move(shown)};
            return true;
        }
        Level inner;
        if (!ListDirectory(path, inner.entries)) {
            item = {std::move(path), ExplainItem::Kind::Unlisted, std::move(shown)};
            return true;
        }
        inner.shownAsWalked = shown.empty();
        inner.shown = std::move(shown);
        inner.directory = std::move(path);
        m_levels.push_back(std::move(inner)); // level is gone from here on
    }
    return false;
}
