// The verdict on a file that another process changes while it is judged: the file is
// shared for writing, so it may shrink between GetFileSize and the mapping, or be cut
// while the version calls read it. No read may leave the view or fault.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <winmodel.h>

#include "DriverVerdict.h"
#include "DriverFixtures.h"
#include "TempDir.h"

namespace {

struct Change {
    const char* name;
    std::function<void(const std::string& path, const pe::Bytes& bytes)> arrange;
    FileVerdict expected;
};

std::ostream& operator<<(std::ostream& out, const Change& row)
{
    return out << row.name;
}

void CutTo(const std::string& path, off_t size)
{
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// The headers and the version resource stay; the certificate table, near the end, goes.
constexpr off_t kHeadersOnly = 0x1000;

const Change kChanges[] = {
    {"shrunk_before_the_mapping",
     [](const std::string& path, const pe::Bytes&) {
         winmodel::BeforeCall("CreateFileMappingW", [path] { CutTo(path, kHeadersOnly); });
     },
     FileVerdict::Certificate},
    {"emptied_before_the_mapping",
     [](const std::string& path, const pe::Bytes&) {
         winmodel::BeforeCall("CreateFileMappingW", [path] { CutTo(path, 0); });
     },
     FileVerdict::Map},
    // The size is the same again once the view exists, but the view is not.
    {"shrunk_before_the_mapping_and_grown_back",
     [](const std::string& path, const pe::Bytes& bytes) {
         winmodel::BeforeCall("CreateFileMappingW", [path] { CutTo(path, kHeadersOnly); });
         winmodel::BeforeCall("VirtualQuery", [path, bytes] { pe::SaveFile(path, bytes); });
     },
     FileVerdict::Certificate},
    {"shrunk_before_the_view",
     [](const std::string& path, const pe::Bytes&) {
         winmodel::BeforeCall("MapViewOfFile", [path] { CutTo(path, kHeadersOnly); });
     },
     FileVerdict::Certificate},
};

class ChangingFileTest : public ::testing::TestWithParam<Change> {
protected:
    void SetUp() override { winmodel::Reset(); }
    TempDir m_tree;
};

TEST_P(ChangingFileTest, ReadsOnlyWhatTheViewCovers)
{
    const std::string path = m_tree.Host("x.sys");
    const pe::Bytes bytes = InfectedWriter().Build();
    pe::SaveFile(path, bytes);
    GetParam().arrange(path, bytes);

    EXPECT_STREQ(FileVerdictName(JudgeVirusFile(Wide(path).c_str())), FileVerdictName(GetParam().expected));
    EXPECT_TRUE(winmodel::OpenHandles().empty());
}

INSTANTIATE_TEST_SUITE_P(DriverFiles, ChangingFileTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) { return info.param.name; });

// A second thread empties the driver and writes it again in small pieces, over and over,
// while it is judged: every read of the version calls and of the view meets a file of any
// length at any moment.
TEST(ChangingFile, SurvivesTruncationAndRewritingWhileJudged)
{
    winmodel::Reset();
    winmodel::RecordCalls(false);
    TempDir tree;
    const std::string path = tree.Host("x.sys");
    const pe::Bytes bytes = InfectedWriter().Build();
    pe::SaveFile(path, bytes);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        constexpr size_t kPiece = 1024;
        while (!stop) {
            if (::ftruncate(fd, 0) != 0)
                return;
            for (size_t at = 0; at < bytes.size(); at += kPiece) {
                const size_t length = std::min(kPiece, bytes.size() - at);
                if (::pwrite(fd, bytes.data() + at, length, static_cast<off_t>(at)) < 0)
                    return;
            }
        }
    });
    const WString widePath = Wide(path);
    unsigned judged = 0;
    for (; judged < 2000; ++judged) {
        const FileVerdict verdict = JudgeVirusFile(widePath.c_str());
        if (verdict == FileVerdict::Suffix || verdict == FileVerdict::Open)
            break;
    }
    stop = true;
    writer.join();
    ::close(fd);

    EXPECT_EQ(judged, 2000u) << "a verdict this file cannot earn";
    EXPECT_TRUE(winmodel::OpenHandles().empty());
}

} // namespace
