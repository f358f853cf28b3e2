// The file calls from several threads at once, as zorvak-scan --jobs makes them: the same
// verdicts as on one thread, every call counted and recorded, no handle left open, and the
// last error kept per thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <winmodel.h>

#include "DriverVerdict.h"
#include "DriverFixtures.h"
#include "TempDir.h"

namespace {

constexpr unsigned kThreads = 8;
constexpr unsigned kRounds = 40;

struct JudgedFile {
    std::string name;
    pe::Bytes contents;
    FileVerdict expected;
};

std::vector<JudgedFile> MixedFiles()
{
    return {
        {"infected.sys", InfectedWriter().Build(), FileVerdict::Infected},
        {"signed.sys", SignedDriver(), FileVerdict::Infected},
        {"other_signer.sys",
         InfectedWriter().Certificate(pe::CertificateTable(CertificatePayload("Other Corp"))).Build(),
         FileVerdict::Certificate},
        {"large.sys", InfectedWriter().TotalSize(0x8000).Build(), FileVerdict::Size},
        {"no_version.sys", InfectedWriter().NoVersion().Build(), FileVerdict::Copyright},
        {"held.sys.qelbackup", InfectedWriter().Build(), FileVerdict::Suffix},
    };
}

// Runs body(thread) on kThreads threads started together.
template <class Body> void OnThreads(Body body)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            body(t);
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();
}

TEST(ParallelVerdict, ThreadsGetTheVerdictsOfOneThreadAndLeaveNothingOpen)
{
    winmodel::Reset();
    TempDir tree;
    const std::vector<JudgedFile> files = MixedFiles();
    std::vector<WString> paths;
    for (const JudgedFile& file : files) {
        pe::SaveFile(tree.Host(file.name), file.contents);
        paths.push_back(Wide(tree.Host(file.name)));
    }

    std::atomic<unsigned> wrong{0};
    OnThreads([&](unsigned t) {
        for (unsigned round = 0; round < kRounds; ++round) {
            // Each thread walks the files from its own start, so that different calls overlap.
            for (size_t i = 0; i < files.size(); ++i) {
                const size_t at = (i + t) % files.size();
                if (JudgeVirusFile(paths[at].c_str()) != files[at].expected)
                    ++wrong;
            }
        }
    });

    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(winmodel::OpenHandles().empty()) << winmodel::OpenHandles().size() << " handle(s) left open";
    EXPECT_TRUE(winmodel::BadCloses().empty());
    // Every file but the quarantined one asks for its version block; four are opened, three mapped.
    const unsigned judged = kThreads * kRounds;
    EXPECT_EQ(winmodel::CallCount("GetFileVersionInfoSizeW"), judged * 5);
    EXPECT_EQ(winmodel::CallsNamed("GetFileVersionInfoSizeW").size(), judged * 5);
    EXPECT_EQ(winmodel::CallsNamed("CreateFileW").size(), judged * 4);
    EXPECT_EQ(winmodel::CallsNamed("UnmapViewOfFile").size(), judged * 3);
    EXPECT_EQ(winmodel::CallsNamed("CloseHandle").size(), judged * (4 + 3));
}

TEST(ParallelVerdict, EachThreadSeesItsOwnLastError)
{
    winmodel::Reset();
    winmodel::RecordCalls(false);
    TempDir tree;
    const std::string present = tree.Host("present.sys");
    pe::SaveFile(present, InfectedWriter().Build());
    const WString missing = Wide(tree.Host("missing.sys"));

    std::atomic<unsigned> wrong{0};
    OnThreads([&](unsigned t) {
        for (unsigned round = 0; round < kRounds * 10; ++round) {
            // Half the threads fail to open, the other half succeed at GetFileSize, which
            // sets ERROR_SUCCESS: a shared last error would mix the two up.
            if (t % 2 == 0) {
                const HANDLE file = ::CreateFileW(missing.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                  OPEN_EXISTING, 0, nullptr);
                if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_NOT_FOUND)
                    ++wrong;
            } else {
                const HANDLE file = ::CreateFileW(Wide(present).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                  nullptr, OPEN_EXISTING, 0, nullptr);
                if (file == INVALID_HANDLE_VALUE || ::GetFileSize(file, nullptr) != 0x4000 ||
                    ::GetLastError() != ERROR_SUCCESS)
                    ++wrong;
                ::CloseHandle(file);
            }
        }
    });
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(winmodel::OpenHandles().empty());
}

} // namespace
