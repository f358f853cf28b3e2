#include "Explain.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "Console.h"
#include "DriverFiles.h"
#include "ExitCodes.h"
#include "ExplainWalk.h"
#include "Jobs.h"

namespace {

// Items are judged in batches of this many for each thread, and reported a batch at a
// time: enough to keep every thread busy, few enough to show progress on a large tree.
constexpr size_t kItemsPerThread = 64;

std::vector<ExplainItem> NextBatch(CExplainWalk& walk, size_t size)
{
    std::vector<ExplainItem> batch;
    ExplainItem item;
    while (batch.size() < size && walk.Next(item))
        batch.push_back(std::move(item));
    return batch;
}

// The verdicts of the batch's files, in its order; threads take the next file as they finish one.
std::vector<FileVerdict> JudgeBatch(const std::vector<ExplainItem>& batch, unsigned jobs)
{
    std::vector<FileVerdict> verdicts(batch.size(), FileVerdict::Open);
    std::atomic<size_t> next{0};
    const unsigned threads = static_cast<unsigned>(std::min<size_t>(jobs, batch.size()));
    RunInParallel(threads, [&] {
        for (size_t i = next++; i < batch.size(); i = next++) {
            if (batch[i].kind == ExplainItem::Kind::File)
                verdicts[i] = JudgeVirusFile(batch[i].path.c_str());
        }
    });
    return verdicts;
}

// The file name is written exactly as given: scripts read this output.
void ReportVerdict(FileVerdict verdict, const WString& path)
{
    const bool infected = verdict == FileVerdict::Infected;
    const std::string reason = infected ? "-" : FileVerdictName(verdict);
    WriteText(Stream::Out,
              FromUtf8((infected ? "infected\t" : "clean\t") + reason + "\t") + path + TEXT("\n"));
}

void ReportUnread(const ExplainItem& item)
{
    const char* problem = item.kind == ExplainItem::Kind::Unlisted
                              ? ": can't list the directory\n"
                              : ": the name is not UTF-8 and can't be given to the verdict\n";
    WriteText(Stream::Err, TEXT("zorvak-scan: ") + item.path + FromUtf8(problem));
}

} // namespace

int Explain(const std::vector<WString>& paths, unsigned jobs)
{
    CExplainWalk walk(paths);
    bool anyInfected = false;
    bool anyUnread = false;
    for (;;) {
        const std::vector<ExplainItem> batch = NextBatch(walk, kItemsPerThread * jobs);
        if (batch.empty())
            break;
        const std::vector<FileVerdict> verdicts = JudgeBatch(batch, jobs);
        for (size_t i = 0; i < batch.size(); ++i) {
            if (batch[i].kind != ExplainItem::Kind::File) {
                anyUnread = true;
                ReportUnread(batch[i]);
                continue;
            }
            anyInfected = anyInfected || verdicts[i] == FileVerdict::Infected;
            ReportVerdict(verdicts[i], batch[i].path);
        }
    }
    return anyInfected ? kExitFound : anyUnread ? kExitUsage : kExitClean;
}
