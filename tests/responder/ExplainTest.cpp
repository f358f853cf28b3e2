// --explain on several threads: files judged at once, told in the walk's order.
#include <gtest/gtest.h>

#include <winmodel.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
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

// Every record and problem in one stream, in the order told.
struct StreamedOutput : Output {
    explicit StreamedOutput(bool takesBytes) : takesBytes(takesBytes) {}
    void Line(const WString& line) override { Record(line); }
    void Record(const WString& line) override { told += ShownBytes(line) + "\n"; }
    bool TakesRecordBytes() const override { return takesBytes; }
    void RecordBytes(const std::string& lines) override { told += lines; }
    void Problem(const WString& message) override { told += "problem: " + ShownBytes(message) + "\n"; }
    const bool takesBytes;
    std::string told;
};

// The names this test makes, as a line shows them.
std::string ShownAsMade(const std::string& name)
{
    std::string shown;
    for (const char byte : name)
        shown += byte == '\x01' ? "\\x01" : byte == '\\' ? "\\x5c" : std::string(1, byte);
    const std::string::size_type c1 = shown.find("\xc2\x85");
    return c1 == std::string::npos ? shown : shown.replace(c1, 2, "\\u0085");
}

// A walk many windows long: each slot of the ring takes long plain names, short ones with
// escapes and names not in UTF-8 in turn, while some files are slow; a directory that is gone
// when the walk gets there is told in its place, and the next one as deep is listed in the
// room of the first. Every jobs tells it the same.
TEST(ExplainTest, AWalkManyWindowsLongIsToldInTheWalksOrder)
{
    TempDir dir;
    dir.MakeDir("a");
    std::vector<std::string> names;
    for (int i = 0; i < 1100; ++i) { // past the window of four jobs, so b/ is met after a first verdict
        const std::string number = std::to_string(i);
        // U+FF01 and U+10000 sort one way as UTF-8 and the other as UTF-16: the order is the bytes'.
        const char* const forms[] = {"a-long-plain-name-that-takes-more-room-than-the-others-",
                                     "c\x01",
                                     "b\\x41",
                                     "caf\xc3\xa9",
                                     "d\xc2\x85",
                                     "mz",
                                     "m\xc3\xa9",
                                     "o\xff",
                                     "u\xef\xbc\x81",
                                     "u\xf0\x90\x80\x80"};
        names.push_back(forms[i % std::size(forms)] + number);
        dir.Write("a/" + names.back(), "x");
    }
    std::sort(names.begin(), names.end());
    std::string expected;
    for (const std::string& name : names)
        expected += "clean\tcopyright\t" + dir.Host("a/" + ShownAsMade(name)) + "\n";
    expected += "problem: " + dir.Host("b") + ": can't list the directory\n";
    expected += "clean\tcopyright\t" + dir.Host("c/last.sys") + "\n";
    dir.MakeDir("c");
    dir.Write("c/last.sys", "x");

    for (const bool asBytes : {false, true}) {
        for (const unsigned jobs : {1u, 2u, 3u, 4u}) {
            winmodel::Reset();
            winmodel::RecordCalls(false);
            dir.MakeDir("b");
            dir.Write("b/in.sys", "x");
            winmodel::BeforeCall("GetFileVersionInfoSizeW",
                                 [&] { std::filesystem::remove_all(dir.Host("b")); });
            // Every thirteenth file is slow: the judges finish out of order.
            std::atomic<unsigned> calls{0};
            std::function<void()> slow = [&] {
                if (++calls % 13 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                winmodel::BeforeCall("GetFileVersionInfoSizeW", slow);
            };
            winmodel::BeforeCall("GetFileVersionInfoSizeW", slow);

            StreamedOutput output(asBytes);
            EXPECT_EQ(kExitUsage, Explain({FromUtf8Escaped(dir.Host())}, jobs, output));
            EXPECT_EQ(expected, output.told) << jobs << " jobs, as bytes " << asBytes;
        }
    }
    winmodel::Reset();
}

} // namespace
