// Whether a file that ended its verdict early was read: what the verdict's failed call said
// is believed, and only a failure it does not explain is looked into.
#include <gtest/gtest.h>

#include <winmodel.h>

#include <optional>
#include <string>

#include "TempDir.h"
#include "Unreadable.h"

namespace {

TEST(UnreadableTest, TheVerdictsCallTellsWhetherTheFileWasRead)
{
    winmodel::Reset();
    TempDir dir;
    dir.Write("readable.sys", "MZ");
    const std::u16string readable = dir.Win("readable.sys");
    const std::u16string missing = dir.Win("missing.sys");
    struct Case {
        const char* what;
        FileVerdict verdict;
        DWORD callError;
        std::u16string path;
        std::optional<std::string> reason;
    };
    // Each case's path shows where its answer came from. Where the missing path expects no
    // problem, the answer cannot have come from opening that file. Where the readable path still
    // expects io-error, the call's error was taken over the file's state now.
    const Case cases[] = {
        {"read, no version text: not opened again", FileVerdict::Copyright, ERROR_RESOURCE_TYPE_NOT_FOUND,
         missing, std::nullopt},
        {"read, another copyright", FileVerdict::Copyright, ERROR_SUCCESS, missing, std::nullopt},
        {"the version call could not open it", FileVerdict::Copyright, ERROR_FILE_NOT_FOUND, missing,
         "not-found"},
        {"a read failed past the first byte", FileVerdict::Copyright, ERROR_GEN_FAILURE, readable,
         "io-error"},
        {"could not be opened, readable now", FileVerdict::Open, ERROR_SHARING_VIOLATION, readable,
         std::nullopt},
        {"could not be opened, gone", FileVerdict::Open, ERROR_FILE_NOT_FOUND, missing, "not-found"},
        {"judged on what it read", FileVerdict::Size, ERROR_SUCCESS, missing, std::nullopt},
    };
    for (const Case& c : cases) {
        // All cases share one pair of assertions, so the trace names the failing case by its
        // description.
        SCOPED_TRACE(c.what);
        // Only the problem's word is compared; no problem maps to nullopt, so both sides are
        // optional strings.
        const std::optional<FileProblem> problem = UnreadProblem(c.verdict, c.callError, c.path.c_str());
        EXPECT_EQ(c.reason, problem ? std::optional<std::string>(problem->word) : std::nullopt);
    }
}

} // namespace
