#include "Explain.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "DriverVerdict.h"
#include "ExitCodes.h"
#include "ExplainWalk.h"
#include "Jobs.h"
#include "ShownText.h"
#include "Unreadable.h"

namespace {

// The words before the path in the line of one file, appended to line: text or bytes.
template <class Line>
void AppendVerdictWords(Line& line, FileVerdict verdict, const std::optional<FileProblem>& unread)
{
    const auto add = [&](const char* ascii) {
        AppendUnits(line, ascii, ascii + std::char_traits<char>::length(ascii));
    };
    if (unread) {
        add("unreadable\t");
        add(unread->word);
        add("\t");
    } else if (verdict == FileVerdict::Infected) {
        add("infected\t-\t");
    } else if (verdict == FileVerdict::Suffix) {
        add("quarantined\tsuffix\t"); // never judged again: neither clean nor infected
    } else {
        add("clean\t");
        add(FileVerdictName(verdict));
        add("\t");
    }
}

// What a judge found of one file, with its line made, escaped and, where the output takes
// bytes, converted there: the thread that walks only orders and writes the lines.
struct Judged {
    FileVerdict verdict = FileVerdict::Open;
    bool unread = false;
    WString line;      // where the output takes text; else room for a name on its way to bytes
    std::string bytes; // where it takes bytes: the line's, ended
};

// Judges item into judged. Scripts read its line: the path as the system writes it, escaped
// as --restore and scripts read back. It is written in judged's room, kept from the last.
void JudgeItem(const ExplainItem& item, bool asBytes, Judged& judged)
{
    judged.bytes.clear();
    if (item.kind == ExplainItem::Kind::Unlisted)
        return;
    DWORD callError = ERROR_SUCCESS;
    judged.verdict = JudgeVirusFile(item.path.c_str(), &callError);
    const std::optional<FileProblem> unread = UnreadProblem(judged.verdict, callError, item.path.c_str());
    judged.unread = unread.has_value();
    if (asBytes) {
        AppendVerdictWords(judged.bytes, judged.verdict, unread);
        AppendEscapedNameBytes(judged.bytes, item.Shown(), judged.line);
        judged.bytes += '\n';
    } else {
        judged.line.clear();
        AppendVerdictWords(judged.line, judged.verdict, unread);
        AppendEscapedName(judged.line, item.Shown());
    }
}

// The calling thread walks and tells, in the walk's order, while the judges judge the items
// it has walked ahead, each taking the next as it finishes one. The items live in a ring of
// slots that keep their strings' room from one item to the next: the caller walks into the
// free slots past the walked ones, a judge writes what it found into the slots it took, and
// the caller tells them in order and hands them back.
class ExplainRun {
public:
    ExplainRun(ExplainWalk& walk, Output& output, unsigned jobs)
        : m_walk(walk), m_output(output), m_asBytes(output.TakesRecordBytes()), m_jobs(jobs),
          m_window(kItemsPerJudge * jobs)
    {
    }

    // A judge's part: until the walk is done and every item taken.
    void Judge()
    {
        MonitorHold hold(m_monitor);
        for (;;) {
            ++m_judgesWaiting;
            hold.WaitUntil([&] { return Unjudged() || m_walkDone; });
            --m_judgesWaiting;
            if (!Unjudged())
                return;
            JudgeNext(hold);
        }
    }

    // The caller's part; it judges as well when no judge could be started.
    void Lead(bool judgesStarted)
    {
        // However the caller leaves, the judges finish what was walked and return.
        struct Ending {
            ExplainRun& run;
            ~Ending()
            {
                MonitorHold hold(run.m_monitor);
                run.m_walkDone = true;
                run.m_monitor.NotifyAll();
            }
        } ending{*this};
        MonitorHold hold(m_monitor);
        for (;;) {
            WalkAhead(hold);
            TellFinished(hold);
            if (m_walkDone && Untold() == 0) {
                hold.Leave();
                WritePending();
                return;
            }
            if (!judgesStarted && Unjudged()) {
                JudgeNext(hold);
            } else if (m_walkDone || Untold() >= m_window) {
                // What is told goes out before a wait, so that a slow file holds back no more.
                hold.Leave();
                WritePending();
                hold.Enter();
                WaitForTheFirst(hold);
            }
        }
    }

    int ExitCode() const { return m_anyInfected ? kExitFound : m_anyUnread ? kExitUsage : kExitClean; }

private:
    // Enough items walked ahead to keep each judge busy while a large directory is listed,
    // added a few at a time.
    static constexpr size_t kItemsPerJudge = 256;
    static constexpr size_t kItemsPerStep = 16;
    static constexpr size_t kItemsPerTake = 16;
    static constexpr size_t kBlockBytes = 64 * 1024; // lines as bytes go out in blocks this large

    struct Slot {
        ExplainItem item;
        Judged judged;
        bool done = false; // judged, not yet handed back
    };

    // Items are numbered in the walk's order; item n lives in slot n modulo the window. The
    // ring grows to the window as the walk first gets there, so a short walk has few slots.
    // Only the caller adds slots, with the monitor entered: it alone may look a slot up
    // without it, and a judge keeps the slots it took by address.
    Slot& SlotOf(size_t item) { return m_slots[item % m_window]; }

    size_t Untold() const { return m_walked - m_first; }
    bool Unjudged() const { return m_nextToJudge < m_walked; }
    bool AwaitedJudged() { return SlotOf(m_first).done && SlotOf(m_awaited).done; }

    // Judges the next few items, the lock let go meanwhile. A few at a time keep the judges
    // from crowding the lock; no more than a judge's share of what is left, so that few slow
    // files still go to as many judges.
    void JudgeNext(MonitorHold& hold)
    {
        const size_t first = m_nextToJudge;
        const size_t count = std::max<size_t>(1, std::min(kItemsPerTake, (m_walked - first) / m_jobs));
        m_nextToJudge += count;
        Slot* taken[kItemsPerTake];
        for (size_t i = 0; i < count; ++i)
            taken[i] = &SlotOf(first + i);
        hold.Leave();
        for (size_t i = 0; i < count; ++i)
            JudgeItem(taken[i]->item, m_asBytes, taken[i]->judged);
        hold.Enter();
        for (size_t i = 0; i < count; ++i)
            taken[i]->done = true;
        if (m_leadWaiting && AwaitedJudged())
            m_monitor.NotifyAll();
    }

    // Until the first half of the window can be told: few wakes, while the judges go on with
    // the other half.
    void WaitForTheFirst(MonitorHold& hold)
    {
        m_awaited = m_first + std::max<size_t>(1, std::min(m_window / 2, Untold())) - 1;
        m_leadWaiting = true;
        hold.WaitUntil([&] { return AwaitedJudged(); });
        m_leadWaiting = false;
    }

    // Fills the window a few items at a time, stopping once the first item is ready to be told.
    void WalkAhead(MonitorHold& hold)
    {
        while (!m_walkDone && Untold() < m_window && !(Untold() > 0 && SlotOf(m_first).done)) {
            const size_t room = std::min(kItemsPerStep, m_window - Untold());
            while (m_slots.size() < std::min(m_walked + room, m_window))
                m_slots.emplace_back();
            // The slots past the walked ones are no judge's yet: they are walked into unlocked.
            hold.Leave();
            size_t walked = 0;
            while (walked < room && m_walk.Next(SlotOf(m_walked + walked).item))
                ++walked;
            hold.Enter();
            m_walked += walked;
            m_walkDone = walked < room;
            if (m_judgesWaiting > 0)
                m_monitor.NotifyAll();
        }
    }

    // Tells every item judged at the front, the lock let go once; their slots are handed back
    // after.
    void TellFinished(MonitorHold& hold)
    {
        while (Untold() > 0 && SlotOf(m_first).done) {
            size_t end = m_first + 1;
            while (end < m_walked && SlotOf(end).done)
                ++end;
            hold.Leave();
            for (size_t item = m_first; item < end; ++item)
                Tell(SlotOf(item));
            if (m_pending.size() >= kBlockBytes)
                WritePending();
            hold.Enter();
            for (size_t item = m_first; item < end; ++item)
                SlotOf(item).done = false;
            m_first = end;
        }
    }

    void Tell(const Slot& slot)
    {
        if (slot.item.kind == ExplainItem::Kind::Unlisted) {
            WritePending(); // the lines before it first
            m_output.Problem(EscapeName(slot.item.Shown()) + TEXT(": can't list the directory"));
            m_anyUnread = true;
            return;
        }
        if (m_asBytes)
            m_pending += slot.judged.bytes;
        else
            m_output.Record(slot.judged.line);
        m_anyInfected = m_anyInfected || slot.judged.verdict == FileVerdict::Infected;
        m_anyUnread = m_anyUnread || slot.judged.unread;
    }

    void WritePending()
    {
        if (m_pending.empty())
            return;
        m_output.RecordBytes(m_pending);
        m_pending.clear();
    }

    ExplainWalk& m_walk;
    Output& m_output;
    const bool m_asBytes;
    const size_t m_jobs;
    const size_t m_window;
    Monitor m_monitor; // guards what follows: judges wait for items, the caller for the first
    unsigned m_judgesWaiting = 0;
    bool m_leadWaiting = false;
    size_t m_awaited = 0;     // the item the caller waits for with the first
    std::deque<Slot> m_slots; // the ring: growing keeps every slot where it is
    size_t m_first = 0;       // the first item not yet told
    size_t m_walked = 0;      // the items walked so far
    size_t m_nextToJudge = 0;
    bool m_walkDone = false;
    bool m_anyInfected = false; // the caller's alone, as is the output
    bool m_anyUnread = false;
    std::string m_pending; // the caller's alone: lines told as bytes, not yet written
};

} // namespace

int Explain(const std::vector<WString>& paths, unsigned jobs, Output& output)
{
    ExplainWalk walk(paths);
    ExplainRun run(walk, output, jobs);
    {
        // One job is the caller's own; more are judges beside it, which walks and tells.
        ThreadGroup judges; // joined before the run goes
        unsigned started = 0;
        while (jobs > 1 && started < jobs && judges.Start([&] { run.Judge(); }))
            ++started;
        run.Lead(started > 0);
    }
    return run.ExitCode();
}
