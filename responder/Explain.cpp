#include "Explain.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "DriverVerdict.h"
#include "ExitCodes.h"
#include "ExplainWalk.h"
#include "Parallel.h"
#include "ShownText.h"
#include "Unreadable.h"
#include "ShownPath.h"
#include "Utf8.h"

namespace {

// Items are judged in batches of this many for each thread, and reported a batch at a
// time: enough to keep every thread busy, few enough to show progress on a large tree.
constexpr size_t kItemsPerThread = 64;

std::vector<ExplainItem> NextBatch(ExplainWalk& walk, size_t size)
{
    std::vector<ExplainItem> batch;
    ExplainItem item;
    while (batch.size() < size && walk.Next(item))
        batch.push_back(std::move(item));
    return batch;
}

// The verdicts of the batch's files, in its order; threads take the next file as they finish one.
struct Judged {
    FileVerdict verdict = FileVerdict::Open;
    std::optional<FileProblem> unread;
};

std::vector<Judged> JudgeBatch(const std::vector<ExplainItem>& batch, unsigned jobs)
{
    std::vector<Judged> verdicts(batch.size());
    std::atomic<size_t> next{0};
    const unsigned threads = static_cast<unsigned>(std::min<size_t>(jobs, batch.size()));
    RunInParallel(threads, [&] {
        for (size_t i = next++; i < batch.size(); i = next++) {
            if (batch[i].kind != ExplainItem::Kind::File)
                continue;
            verdicts[i].verdict = JudgeVirusFile(batch[i].path.c_str());
            verdicts[i].unread = UnreadProblem(verdicts[i].verdict, batch[i].path.c_str());
        }
    });
    return verdicts;
}

// Scripts read this output: one line per file, its path as the system writes it, escaped as --restore
// and scripts read back.
void ReportVerdict(const Judged& judged, const WString& path, Output& output)
{
    if (judged.unread) {
        output.Record(FromUtf8(std::string("unreadable\t") + judged.unread->word + "\t") +
                      EscapeName(ShownPath(path)));
        return;
    }
    const bool infected = judged.verdict == FileVerdict::Infected;
    const std::string reason = infected ? "-" : FileVerdictName(judged.verdict);
    output.Record(FromUtf8((infected ? "infected\t" : "clean\t") + reason + "\t") +
                  EscapeName(ShownPath(path)));
}

} // namespace

int Explain(const std::vector<WString>& paths, unsigned jobs, Output& output)
{
    ExplainWalk walk(paths);
    bool anyInfected = false;
    bool anyUnlisted = false; // or unread
    for (;;) {
        const std::vector<ExplainItem> batch = NextBatch(walk, kItemsPerThread * jobs);
        if (batch.empty())
            break;
        const std::vector<Judged> verdicts = JudgeBatch(batch, jobs);
        for (size_t i = 0; i < batch.size(); ++i) {
            if (batch[i].kind == ExplainItem::Kind::Unlisted) {
                anyUnlisted = true;
                output.Problem(EscapeName(ShownPath(batch[i].path)) + TEXT(": can't list the directory"));
                continue;
            }
            anyInfected = anyInfected || verdicts[i].verdict == FileVerdict::Infected;
            anyUnlisted = anyUnlisted || verdicts[i].unread.has_value();
            ReportVerdict(verdicts[i], batch[i].path, output);
        }
    }
    return anyInfected ? kExitFound : anyUnlisted ? kExitUsage : kExitClean;
}
