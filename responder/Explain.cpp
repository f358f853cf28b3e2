#include "Explain.h"

#include <map>
#include <mutex>
#include <string>

#include "DriverVerdict.h"
#include "ExitCodes.h"
#include "ExplainWalk.h"
#include "Parallel.h"
#include "ShownText.h"
#include "Unreadable.h"
#include "Utf8.h"

namespace {

// The line of one file. Scripts read this output: its path as the system writes it, escaped
// as --restore and scripts read back.
WString VerdictLine(FileVerdict verdict, const std::optional<FileProblem>& unread, const WString& shown)
{
    std::string head;
    if (unread)
        head = std::string("unreadable\t") + unread->word + "\t";
    else if (verdict == FileVerdict::Infected)
        head = "infected\t-\t";
    else
        head = std::string("clean\t") + FileVerdictName(verdict) + "\t";
    return FromUtf8(head) + EscapeName(shown);
}

// What one item of the walk came to: a record, or a problem to tell.
struct Told {
    WString line;
    bool problem = false;
    bool infected = false;
    bool unread = false; // or not listed
};

Told JudgeItem(const ExplainItem& item)
{
    if (item.kind == ExplainItem::Kind::Unlisted)
        return {EscapeName(item.shown) + TEXT(": can't list the directory"), true, false, true};
    DWORD callError = ERROR_SUCCESS;
    const FileVerdict verdict = JudgeVirusFile(item.path.c_str(), &callError);
    const std::optional<FileProblem> unread = UnreadProblem(verdict, callError, item.path.c_str());
    return {VerdictLine(verdict, unread, item.shown), false, verdict == FileVerdict::Infected,
            unread.has_value()};
}

// The walk shared by the threads that judge: each takes the next item as it finishes one, and
// what is finished is told in the walk's order, as soon as everything before it is.
class OrderedTelling {
public:
    OrderedTelling(ExplainWalk& walk, Output& output) : m_walk(walk), m_output(output) {}

    // The next item and its place in the walk; false once everything has been taken.
    bool Take(ExplainItem& item, size_t& place)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (!m_walk.Next(item))
            return false;
        place = m_taken++;
        return true;
    }

    void Finish(size_t place, Told told)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_waiting.emplace(place, std::move(told));
        for (auto next = m_waiting.begin(); next != m_waiting.end() && next->first == m_told;
             next = m_waiting.erase(next), ++m_told)
            Tell(next->second);
    }

    int ExitCode() const { return m_anyInfected ? kExitFound : m_anyUnread ? kExitUsage : kExitClean; }

private:
    void Tell(const Told& told)
    {
        if (told.problem)
            m_output.Problem(told.line);
        else
            m_output.Record(told.line);
        m_anyInfected = m_anyInfected || told.infected;
        m_anyUnread = m_anyUnread || told.unread;
    }

    std::mutex m_lock;
    ExplainWalk& m_walk;
    Output& m_output;
    size_t m_taken = 0;
    size_t m_told = 0;
    std::map<size_t, Told> m_waiting; // finished, behind one still being judged
    bool m_anyInfected = false;
    bool m_anyUnread = false;
};

} // namespace

int Explain(const std::vector<WString>& paths, unsigned jobs, Output& output)
{
    ExplainWalk walk(paths);
    OrderedTelling telling(walk, output);
    RunInParallel(jobs, [&] {
        ExplainItem item;
        size_t place = 0;
        while (telling.Take(item, place))
            telling.Finish(place, JudgeItem(item));
    });
    return telling.ExitCode();
}
