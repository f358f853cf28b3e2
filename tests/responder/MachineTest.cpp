// The machine of a host run: a description read into the model, and the model's call record
// and counts off for the whole run, since nothing reads them: the record grows with every
// call, and every call's count is written by every thread that judges.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <winmodel.h>

#include <fstream>
#include <iterator>
#include <string>

#include "HostName.h"
#include "Machine.h"
#include "TempDir.h"
#include "Utf8.h"

namespace {

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One call the run makes, then what the record and the counts hold of it.
void ExpectNothingRecorded()
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, snapshot) << "the call was made";
    ::CloseHandle(snapshot);
    EXPECT_EQ(0u, winmodel::CallCount("CreateToolhelp32Snapshot")) << "nor counted";
    EXPECT_TRUE(winmodel::Calls().empty()) << winmodel::Calls().size() << " calls recorded";
}

TEST(PrepareMachineTest, TheRecordIsOffForTheModelAndForALoadedDescription)
{
    const struct {
        const char* label;
        std::string description;
    } cases[] = {
        {"no description", ""},
        {"clean.json", ZORVAK_MACHINES_DIR "/clean.json"},
        {"counterfeit-lsass.json", ZORVAK_MACHINES_DIR "/counterfeit-lsass.json"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        winmodel::RecordCalls(true);
        WString error;
        ASSERT_TRUE(PrepareMachine(FromUtf8Escaped(each.description), error)) << ToUtf8(error);
        EXPECT_EQ(each.description.empty(), winmodel::Processes().empty());
        ExpectNothingRecorded();
    }
}

TEST(PrepareMachineTest, ADescriptionUnderANameThatIsNotUtf8IsReadUnderItsOwnBytes)
{
    TempDir dir;
    dir.Write("machine\xff.json", Contents(ZORVAK_MACHINES_DIR "/clean.json"));
    const std::string path = dir.Host("machine\xff.json");
    WString error;
    ASSERT_TRUE(PrepareMachine(FromUtf8Escaped(path), error)) << ToUtf8(error);
    EXPECT_FALSE(winmodel::Processes().empty());
}

TEST(PrepareMachineTest, ABadDescriptionIsRefusedWithItsNameAndTheRecordStaysOff)
{
    TempDir dir;
    dir.Write("bad\xff.json", "{\"processes\": [{\"pid\": 1}]}");
    const std::string path = dir.Host("bad\xff.json");
    winmodel::RecordCalls(true);
    WString error;
    EXPECT_FALSE(PrepareMachine(FromUtf8Escaped(path), error));
    EXPECT_NE(std::string::npos, ToUtf8Escaped(error).value_or("").find(path)) << ToUtf8(error);
    ExpectNothingRecorded();
}

} // namespace
