// --explain on several threads: files judged at once, told in the walk's order.
#include <gtest/gtest.h>

#include <winmodel.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ExitCodes.h"
#include "Explain.h"
#include "TempDir.h"
#include "Utf8.h"

namespace {

struct KeptOutput : Output {
    void Line(const WString& line) override { lines.push_back(line); }
    void Record(const WString& line) override { lines.push_back(line); }
    void Problem(const WString& message) override { lines.push_back(message); }
    std::vector<WString> lines;
};

// The first verdict waits, inside itself, for a second one to begin: one thread alone would
// never meet it. The first file's line still comes first.
TEST(ExplainTest, TwoJobsJudgeTwoFilesAtOnceAndTellThemInOrder)
{
    winmodel::Reset();
    winmodel::RecordCalls(false);
    TempDir dir;
    dir.Write("a.sys", "first");
    dir.Write("b.sys", "second");
    std::mutex lock;
    std::condition_variable begun;
    bool second = false;
    bool met = false;
    winmodel::BeforeCall("GetFileVersionInfoSizeW", [&] {
        std::unique_lock<std::mutex> hold(lock);
        met = begun.wait_for(hold, std::chrono::seconds(20), [&] { return second; });
    });
    winmodel::BeforeCall("GetFileVersionInfoSizeW", [&] {
        const std::lock_guard<std::mutex> hold(lock);
        second = true;
        begun.notify_all();
    });

    KeptOutput output;
    EXPECT_EQ(kExitClean, Explain({FromUtf8(dir.Host())}, 2, output));
    EXPECT_TRUE(met) << "the files were judged one after the other";
    const std::vector<WString> expected = {FromUtf8("clean\tcopyright\t" + dir.Host("a.sys")),
                                           FromUtf8("clean\tcopyright\t" + dir.Host("b.sys"))};
    EXPECT_EQ(expected, output.lines);
}

} // namespace
