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

// The line of one file. Scripts read this output: its path as the system writes it, escaped
// as --restore and scripts read back. Made in line, whose room is kept from the last.
void VerdictLine(FileVerdict verdict, const std::optional<FileProblem>& unread, const WString& shown,
                 WString& line)
{
    line.clear();
    const auto add = [&](const char* ascii) {
        line.append(ascii, ascii + std::char_traits<char>::length(ascii));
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
    line += EscapeName(shown);
}

// What a judge found of one file, with its line made, escaped and, where the output takes
// bytes, converted there: the thread that walks only orders and writes the lines.
struct Judged {
    FileVerdict verdict = FileVerdict::Open;
    bool unread = false;
    WString line;      // where the output takes text
    std::string bytes; // where it takes bytes: the line's, ended; its room is used again
};

// Judges item into judged; where the output takes bytes, line is the judge's own room for
// the text on its way to bytes.
void JudgeItem(const ExplainItem& item, bool asBytes, Judged& judged, WString& line)
{
    judged.bytes.clear();
    if (item.kind == ExplainItem::Kind::Unlisted)
        return;
    DWORD callError = ERROR_SUCCESS;
    judged.verdict = JudgeVirusFile(item.path.c_str(), &callError);
    const std::optional<FileProblem> unread = UnreadProblem(judged.verdict, callError, item.path.c_str());
    judged.unread = unread.has_value();
    if (!asBytes) {
        VerdictLine(judged.verdict, unread, item.Shown(), judged.line);
        return;
    }
    VerdictLine(judged.verdict, unread, item.Shown(), line);
    AppendShownBytes(judged.bytes, line);
    judged.bytes += '\n';
}

// The calling thread walks and tells, in the walk's order, while the judges judge the items
// it has walked ahead, each taking the next as it finishes one.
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
            if (m_walkDone && m_items.empty()) {
                hold.Leave();
                WritePending();
                return;
            }
            if (!judgesStarted && Unjudged()) {
                JudgeNext(hold);
            } else if (m_walkDone || m_items.size() >= m_window) {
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
        std::optional<Judged> judged;
    };

    bool Unjudged() const { return m_nextToJudge < m_first + m_items.size(); }
    bool AwaitedJudged() const { return m_items.front().judged && m_items[m_awaited - m_first].judged; }

    // Judges the next few items, the lock let go meanwhile: a slot stays put while more are
    // added. A few at a time keep the judges from crowding the lock; no more than a judge's
    // share of what is left, so that few slow files still go to as many judges.
    void JudgeNext(MonitorHold& hold)
    {
        const size_t first = m_nextToJudge;
        const size_t unjudged = m_first + m_items.size() - first;
        const size_t count = std::max<size_t>(1, std::min(kItemsPerTake, unjudged / m_jobs));
        m_nextToJudge += count;
        const ExplainItem* items[kItemsPerTake];
        Judged judged[kItemsPerTake];
        for (size_t i = 0; i < count; ++i) {
            items[i] = &m_items[first + i - m_first].item;
            if (!m_spareBytes.empty()) {
                judged[i].bytes = std::move(m_spareBytes.back());
                m_spareBytes.pop_back();
            }
        }
        hold.Leave();
        WString line;
        for (size_t i = 0; i < count; ++i)
            JudgeItem(*items[i], m_asBytes, judged[i], line);
        hold.Enter();
        for (size_t i = 0; i < count; ++i)
            m_items[first + i - m_first].judged = std::move(judged[i]);
        if (m_leadWaiting && AwaitedJudged())
            m_monitor.NotifyAll();
    }

    // Until the first half of the window can be told: few wakes, while the judges go on with
    // the other half.
    void WaitForTheFirst(MonitorHold& hold)
    {
        m_awaited = m_first + std::max<size_t>(1, std::min(m_window / 2, m_items.size())) - 1;
        m_leadWaiting = true;
        hold.WaitUntil([&] { return AwaitedJudged(); });
        m_leadWaiting = false;
    }

    // Fills the window a few items at a time, stopping once the first item is ready to be told.
    void WalkAhead(MonitorHold& hold)
    {
        while (!m_walkDone && m_items.size() < m_window && !(!m_items.empty() && m_items.front().judged)) {
            const size_t room = std::min(kItemsPerStep, m_window - m_items.size());
            std::vector<ExplainItem> walked;
            hold.Leave(); // the walk is the caller's alone
            ExplainItem item;
            while (walked.size() < room && m_walk.Next(item))
                walked.push_back(std::move(item));
            hold.Enter();
            for (ExplainItem& next : walked)
                m_items.push_back({std::move(next), std::nullopt});
            m_walkDone = walked.size() < room;
            if (m_judgesWaiting > 0)
                m_monitor.NotifyAll();
        }
    }

    // Tells every item judged at the front, taken out at once: the lock is let go once.
    void TellFinished(MonitorHold& hold)
    {
        while (!m_items.empty() && m_items.front().judged) {
            m_telling.clear();
            while (!m_items.empty() && m_items.front().judged) {
                m_telling.push_back(std::move(m_items.front()));
                m_items.pop_front();
                ++m_first;
            }
            hold.Leave();
            for (const Slot& slot : m_telling)
                Tell(slot.item, *slot.judged);
            if (m_pending.size() >= kBlockBytes)
                WritePending();
            hold.Enter();
            // Their room goes back to the judges: no allocation a line once the run is going.
            for (Slot& slot : m_telling) {
                if (slot.judged->bytes.capacity() > 0)
                    m_spareBytes.push_back(std::move(slot.judged->bytes));
            }
        }
    }

    void Tell(const ExplainItem& item, const Judged& judged)
    {
        if (item.kind == ExplainItem::Kind::Unlisted) {
            WritePending(); // the lines before it first
            m_output.Problem(EscapeName(item.Shown()) + TEXT(": can't list the directory"));
            m_anyUnread = true;
            return;
        }
        if (m_asBytes)
            m_pending += judged.bytes;
        else
            m_output.Record(judged.line);
        m_anyInfected = m_anyInfected || judged.verdict == FileVerdict::Infected;
        m_anyUnread = m_anyUnread || judged.unread;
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
    size_t m_awaited = 0;                  // the item the caller waits for with the first
    std::deque<Slot> m_items;              // walked, not yet told; the first is item m_first of the walk
    std::vector<Slot> m_telling;           // the caller's alone: taken out of m_items to be told
    std::vector<std::string> m_spareBytes; // room of lines told, for the judges' next lines
    size_t m_first = 0;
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
