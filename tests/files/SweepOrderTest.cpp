// The status line names a file before anything is done to it: the user sees which file the
// run is on while it is judged, quarantined or deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <stdlib.h>

#include <winmodel.h>

#include "DriverFixtures.h"
#include "TempDir.h"
#include "VirusKiller.h"
#include "Format.h"
#include "SystemRoot.h"

namespace {

// Each status with the number of platform calls made before it.
class COrderInteractive : public IInteractive {
public:
    void AppendLog(const WCHAR*, ...) override {}
    void SetStatus(const WCHAR* format, ...) override
    {
        va_list args;
        va_start(args, format);
        m_statuses.push_back({winmodel::Calls().size(), FormatV(format, args)});
        va_end(args);
    }

    struct SStatus {
        size_t callsBefore;
        WString text;
    };
    std::vector<SStatus> m_statuses;
};

TEST(SweepOrder, EachFileIsShownBeforeItIsJudgedAndQuarantined)
{
    winmodel::Reset();
    TempDir tree;
    std::filesystem::create_directories(tree.Host("Windows/System32/Drivers"));
    SetSystemRoot(tree.Host("Windows"));
    const std::string drivers = tree.Host("Windows/System32/Drivers/");
    pe::SaveFile(drivers + "a.sys", InfectedWriter().Build());
    pe::SaveFile(drivers + "b.sys", InfectedWriter().Build());
    pe::SaveFile(drivers + "c.sys",
                 InfectedWriter().Version(pe::SimpleVersion({{u"LegalCopyright", u"(C) Other"}})).Build());
    // The second infected file cannot be renamed: it is deleted instead.
    winmodel::FailCall("MoveFileExW", 1);

    COrderInteractive interactive;
    {
        CVirusKiller killer(&interactive);
        winmodel::ClearCalls();
        killer.CleanVirusFiles();
    }
    ClearSystemRoot();

    const WString folder = Wide(tree.Host("Windows")) + TEXT("\\System32\\Drivers\\");
    const std::vector<winmodel::Call>& calls = winmodel::Calls();
    unsigned acts = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].texts.empty() || calls[i].texts[0].compare(0, folder.size(), folder) != 0 ||
            calls[i].texts[0].size() == folder.size() + 1) // the listing's pattern "*"
            continue;
        ++acts;
        const COrderInteractive::SStatus* shown = nullptr;
        for (const auto& status : interactive.m_statuses) {
            if (status.callsBefore <= i)
                shown = &status;
        }
        const WString expected = TEXT("扫描文件 ") + calls[i].texts[0];
        ASSERT_NE(shown, nullptr) << calls[i].name << " before any status";
        EXPECT_TRUE(shown->text == expected) << calls[i].name << " of a file not on the status line";
    }
    EXPECT_EQ(interactive.m_statuses.size(), 3u);
    EXPECT_TRUE(winmodel::CallCount("DeleteFileW") == 1 && winmodel::CallCount("MoveFileExW") == 2);
    EXPECT_GT(acts, 10u);
}

} // namespace
