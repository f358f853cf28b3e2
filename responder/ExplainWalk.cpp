#include "ExplainWalk.h"

#include "ShownPath.h"
#include "System.h"

ExplainWalk::ExplainWalk(const std::vector<WString>& paths) : m_levels(1), m_depth(1)
{
    for (const WString& path : paths) {
        // A path given is entered even through a link: the user named it. Anything else,
        // a missing path too, is judged as a file, as a single file always was.
        m_levels[0].entries.Add(path, IsDirectory(path) ? EntryKind::Directory : EntryKind::File);
    }
}

bool ExplainWalk::Next(ExplainItem& item)
{
    while (m_depth > 0) {
        Level& level = m_levels[m_depth - 1];
        if (level.next == level.entries.Count()) {
            --m_depth;
            continue;
        }
        const size_t entry = level.next++;
        const WStringView name = level.entries.Name(entry);
        if (m_depth == 1) {
            item.path.assign(name);
            item.shown = ShownPath(item.path);
        } else {
            item.path.assign(level.directory);
            AppendPathName(item.path, name);
            // Empty where the path is shown as it is: most walks, and one string less a file.
            item.shown.clear();
            if (!level.shownAsWalked) {
                item.shown.assign(level.shown);
                AppendPathName(item.shown, name);
            }
        }
        if (item.shown == item.path)
            item.shown.clear();
        if (level.entries.Kind(entry) == EntryKind::File) {
            item.kind = ExplainItem::Kind::File;
            return true;
        }
        if (m_depth == m_levels.size())
            m_levels.emplace_back(); // level is gone from here on
        Level& inner = m_levels[m_depth];
        if (!ListDirectory(item.path, inner.entries)) {
            item.kind = ExplainItem::Kind::Unlisted;
            return true;
        }
        inner.next = 0;
        inner.shownAsWalked = item.shown.empty();
        inner.shown.assign(item.shown);
        inner.directory.assign(item.path);
        ++m_depth;
    }
    return false;
}
