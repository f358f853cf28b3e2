// The offline hive's reader on what the program's runs do not show: the computer name, and
// the errors of a change that can't be made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HostName.h"
#include "Services.h"
#include "TempDir.h"

namespace {

class HiveTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir.MakeDir("WINDOWS/System32/config"); }

    void MakeHive(const std::string& keys)
    {
        m_dir.Write("hive.json", "{\"keys\": {" + keys + "}}");
        const std::string description = m_dir.Host("hive.json");
        const std::string command = std::string(ZORVAK_MAKE_HIVE) + " '" + Hive() + "' '" + description + "'";
        ASSERT_EQ(0, std::system(command.c_str()));
    }

    std::string Hive() const { return m_dir.Host("WINDOWS/System32/config/SYSTEM"); }
    WString Root() const { return m_dir.Win("WINDOWS"); }

    TempDir m_dir;
};

TEST_F(HiveTest, ComputerNameComesFromTheCurrentControlSet)
{
    MakeHive(R"("Select": {"Current": ["dword", 2]},
        "ControlSet001\\Control\\ComputerName\\ComputerName": {"ComputerName": ["sz", "OLD-NAME"]},
        "ControlSet002\\Control\\ComputerName\\ComputerName": {"ComputerName": ["sz", "救援-PC"]})");
    EXPECT_EQ(FromUtf8Escaped("救援-PC"), SystemComputerName(Root()));
}

TEST_F(HiveTest, NoComputerNameWithoutAHiveOrTheValue)
{
    EXPECT_EQ(WString(), SystemComputerName(Root()));
    MakeHive(R"("Select": {"Current": ["dword", 1]}, "ControlSet001\\Control": {"x": ["dword", 1]})");
    EXPECT_EQ(WString(), SystemComputerName(Root()));
}

TEST_F(HiveTest, AServiceThatIsNotThereIsAnErrorAndChangesNothing)
{
    MakeHive(R"("Select": {"Current": ["dword", 1]},
        "ControlSet001\\Services\\rtl": {"Start": ["dword", 0]})");
    const std::string bytes = m_dir.Read("WINDOWS/System32/config/SYSTEM");
    DWORD previous = 99;
    WString error;
    EXPECT_FALSE(SetServiceStart(Root(), FromUtf8Escaped("gone"), 4, previous, error));
    EXPECT_EQ(FromUtf8Escaped("the SYSTEM hive has no service gone"), error);
    EXPECT_EQ(99u, previous);
    EXPECT_EQ(bytes, m_dir.Read("WINDOWS/System32/config/SYSTEM"));

    ASSERT_TRUE(SetServiceStart(Root(), FromUtf8Escaped("rtl"), 4, previous, error));
    EXPECT_EQ(0u, previous);
    std::vector<Service> services;
    ASSERT_TRUE(ReadServices(Root(), services, error));
    ASSERT_EQ(1u, services.size());
    EXPECT_EQ(4u, services[0].start);
}

} // namespace
