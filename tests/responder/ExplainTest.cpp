// --explain on several threads: files judged at once, told in the walk's order.
#include <gtest/gtest.h>

#include <winmodel.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ExitCodes.h"
#include "HostName.h"
#include "ShownText.h"
#include "Explain.h"
#include "TempDir.h"
#include "Utf8.h"

namespace {

struct KeptOutput : Output {
    explicit KeptOutput(bool takesBytes = false) : takesBytes(takesBytes) {}
    void Line(const WString& line) override { lines.push_back(line); }
    void Record(const WString& line) override { lines.push_back(line); }
    bool TakesRecordBytes() const override { return takesBytes; }
    void RecordBytes(const std::string& lines) override { bytes += lines; }
    void Problem(const WString& message) override { lines.push_back(message); }
    const bool takesBytes;
    std::vector<WString> lines;
    std::string bytes;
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

// Where the output takes bytes, the judges convert the lines: the bytes are those of the lines
// told as text, in the same order, the last block too, whatever the jobs.
TEST(ExplainTest, LinesAsBytesAreTheLinesAsText)
{
    winmodel::Reset();
    winmodel::RecordCalls(false);
    TempDir dir;
    dir.Write("plain.sys", "x");
    dir.Write("ctl\x01.sys", "x");
    dir.Write("byte\xff.sys", "x");
    dir.Write("caf\xc3\xa9.sys", "x");
    for (int i = 0; i < 600; ++i) // more than one block, and than a window of two judges
        dir.Write("many" + std::to_string(i) + ".sys", "x");
    const std::vector<WString> paths = {FromUtf8Escaped(dir.Host())};

    KeptOutput text;
    ASSERT_EQ(kExitClean, Explain(paths, 1, text));
    std::string expected;
    for (const WString& line : text.lines)
        expected += ShownBytes(line) + "\n";
    ASSERT_NE(std::string::npos, expected.find("ctl\\x01.sys\n"));
    ASSERT_NE(std::string::npos, expected.find("byte\xff.sys\n"));
    ASSERT_NE(std::string::npos, expected.find("caf\xc3\xa9.sys\n"));

    for (const unsigned jobs : {1u, 2u, 4u}) {
        KeptOutput bytes(true);
        EXPECT_EQ(kExitClean, Explain(paths, jobs, bytes)) << jobs;
        EXPECT_TRUE(bytes.lines.empty()) << jobs;
        EXPECT_EQ(expected, bytes.bytes) << jobs << " jobs";
    }
}

} // namespace
