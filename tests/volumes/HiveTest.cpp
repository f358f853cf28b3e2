// The offline hive's reader on what the program's runs do not show: the computer name, and
// the errors of a change that can't be made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HostName.h"
#include "Services.h"
#include "TempDir.h"
#include "Utf8.h"
#include "SystemRoot.h"

namespace {

// Each test gets a fresh temporary directory with a WINDOWS/System32/config folder, set as the
// system root for the test and cleared again afterwards.
class HiveTest : public ::testing::Test {
protected:
    // The hive is read and written only beneath the Windows directory.
    void SetUp() override
    {
        m_dir.MakeDir("WINDOWS/System32/config");
        SetSystemRoot(m_dir.Host("WINDOWS"));
    }
    void TearDown() override { ClearSystemRoot(); }

    void MakeHive(const std::string& keys)
    {
        m_dir.Write("hive.json", "{\"keys\": {" + keys + "}}");
        const std::string description = m_dir.Host("hive.json");
        // The keys text is spliced into a JSON object, so it must be a comma-separated list of
        // "path": {values} members; the make_hive tool writes the hive where Hive() points, which
        // is the file the code under test reads.
        const std::string command = std::string(ZORVAK_MAKE_HIVE) + " '" + Hive() + "' '" + description + "'";
        ASSERT_EQ(0, std::system(command.c_str()));
    }

    std::string Hive() const { return m_dir.Host("WINDOWS/System32/config/SYSTEM"); }
    WString Root() const { return m_dir.Win("WINDOWS"); }

    TempDir m_dir;
};

TEST_F(HiveTest, ComputerNameComesFromTheCurrentControlSet)
{
    // Select\Current of 2 chooses ControlSet002, so the name must come from the second set and not
    // from ControlSet001's OLD-NAME.
    MakeHive(R"("Select": {"Current": ["dword", 2]},
        "ControlSet001\\Control\\ComputerName\\ComputerName": {"ComputerName": ["sz", "OLD-NAME"]},
        "ControlSet002\\Control\\ComputerName\\ComputerName": {"ComputerName": ["sz", "救援-PC"]})");
    EXPECT_EQ(FromUtf8Escaped("救援-PC"), SystemComputerName(Root()));
}

TEST_F(HiveTest, NoComputerNameWithoutAHiveOrTheValue)
{
    // First with no SYSTEM file at all, then with a hive whose current set has no ComputerName
    // key; both give an empty name.
    EXPECT_EQ(WString(), SystemComputerName(Root()));
    MakeHive(R"("Select": {"Current": ["dword", 1]}, "ControlSet001\\Control": {"x": ["dword", 1]})");
    EXPECT_EQ(WString(), SystemComputerName(Root()));
}

TEST_F(HiveTest, AChangeThatCantBeMadeIsAnErrorAndChangesNothing)
{
    MakeHive(R"("Select": {"Current": ["dword", 1]},
        "ControlSet001\\Services\\rtl": {"Start": ["dword", 0]})");
    const std::string bytes = m_dir.Read("WINDOWS/System32/config/SYSTEM");
    const WString copy = Root() + FromUtf8Escaped("\\System32\\config\\SYSTEM.kept");
    // Each entry is one list of changes made together; the first pairs a valid change with a
    // service that does not exist, so the valid change must not be applied either, and the last
    // names a control set the hive lacks.
    const std::vector<StartChange> cases[] = {
        {{FromUtf8Escaped("rtl"), FromUtf8Escaped("ControlSet001"), 0, 4},
         {FromUtf8Escaped("gone"), FromUtf8Escaped("ControlSet001"), 0, 4}},
        {{FromUtf8Escaped("rtl"), FromUtf8Escaped("ControlSet001"), 3, 4}}, // not what it holds
        {{FromUtf8Escaped("RTL"), FromUtf8Escaped("ControlSet001"), 0, 4}}, // not its exact name
        {{FromUtf8Escaped("rtl"), FromUtf8Escaped("ControlSet002"), 0, 4}},
    };
    for (const std::vector<StartChange>& changes : cases) {
        WString error;
        EXPECT_FALSE(ChangeServiceStarts(Root(), changes, copy, error));
        EXPECT_FALSE(error.empty());
        // After every failure the hive is byte for byte as before and no kept copy is left behind.
        EXPECT_EQ(bytes, m_dir.Read("WINDOWS/System32/config/SYSTEM"));
        EXPECT_FALSE(m_dir.Exists("WINDOWS/System32/config/SYSTEM.kept"));
    }

    WString error;
    ASSERT_TRUE(ChangeServiceStarts(
        Root(), {{FromUtf8Escaped("rtl"), FromUtf8Escaped("ControlSet001"), 0, 4}}, copy, error))
        << ToUtf8(error);
    // On success the kept copy holds the hive as it was before the change, and reading the
    // services back shows rtl with Start 4.
    EXPECT_EQ(bytes, m_dir.Read("WINDOWS/System32/config/SYSTEM.kept"));
    std::vector<Service> services;
    ASSERT_TRUE(ReadServices(Root(), services, error));
    ASSERT_EQ(1u, services.size());
    EXPECT_EQ(4u, services[0].start);
}

} // namespace
