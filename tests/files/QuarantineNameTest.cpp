// The quarantine name in both directions, and the restore that undoes the rename.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>

#include <winmodel.h>

#include "DriverFixtures.h"
#include "FileQuarantine.h"
#include "TempDir.h"
#include "Utf8.h"

namespace {

// One row of the name table: the same path is checked by HasQuarantineSuffix and OriginalNameOf,
// and, when an original exists, it is also round-tripped through QuarantineNameOf.
struct NameCase {
    const char* label;
    const char16_t* path;
    bool suffixed;            // the verdict passes it over by its name
    const char16_t* original; // what the restore renames it to; nullptr when it is no quarantine name
};

// Lets gtest print a failing row by its label instead of by its raw pointers.
std::ostream& operator<<(std::ostream& out, const NameCase& c)
{
    return out << c.label;
}

// Where the suffix is the whole last name component, as in ".qelbackup" or "/w/.qelbackup", the
// row still counts as suffixed but has no original, since stripping would leave an empty name.
// Rows that differ only by case, position or a trailing character are neither suffixed nor
// restorable.
const NameCase kNames[] = {
    {"driver", u"C:\\W\\Drivers\\x.sys.qelbackup", true, u"C:\\W\\Drivers\\x.sys"},
    {"no extension", u"C:\\W\\Drivers\\x.qelbackup", true, u"C:\\W\\Drivers\\x"},
    {"twice", u"C:\\W\\x.sys.qelbackup.qelbackup", true, u"C:\\W\\x.sys.qelbackup"},
    {"bare name", u"x.sys.qelbackup", true, u"x.sys"},
    {"host separators", u"/w/drivers/x.sys.qelbackup", true, u"/w/drivers/x.sys"},
    {"one unit before it", u"C:\\W\\a.qelbackup", true, u"C:\\W\\a"},
    {"non-ASCII name", u"C:\\W\\\u9a71\u52a8.sys.qelbackup", true, u"C:\\W\\\u9a71\u52a8.sys"},
    {"suffix is the whole name", u"C:\\W\\.qelbackup", true, nullptr},
    {"suffix alone", u".qelbackup", true, nullptr},
    {"suffix after a host separator", u"/w/.qelbackup", true, nullptr},
    {"capitals", u"C:\\W\\x.sys.QELBACKUP", false, nullptr},
    {"one capital", u"C:\\W\\x.sys.qelbackuP", false, nullptr},
    {"inside the name", u"C:\\W\\x.qelbackup.sys", false, nullptr},
    {"longer extension", u"C:\\W\\x.sys.qelbackups", false, nullptr},
    {"without the dot", u"C:\\W\\xqelbackup", false, nullptr},
    {"directory of that name", u"C:\\W\\x.qelbackup\\y.sys", false, nullptr},
    {"trailing space", u"C:\\W\\x.sys.qelbackup ", false, nullptr},
    {"empty", u"", false, nullptr},
};

class QuarantineNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(QuarantineNameTest, ReadsBothWays)
{
    const NameCase& c = GetParam();
    const WString path(c.path);
    EXPECT_EQ(HasQuarantineSuffix(path.c_str()), c.suffixed);
    const std::optional<WString> original = OriginalNameOf(path);
    if (c.original == nullptr) {
        // value_or only serves the failure message: it prints the unexpected original when one was
        // returned.
        EXPECT_FALSE(original.has_value()) << ToUtf8(original.value_or(WString()));
        return;
    }
    // ASSERT stops the test here, so the dereference below never touches an empty optional.
    ASSERT_TRUE(original.has_value());
    EXPECT_EQ(*original, WString(c.original));
    // And forward again: the original's quarantine name is the path itself.
    EXPECT_EQ(QuarantineNameOf(*original), path);
}

INSTANTIATE_TEST_SUITE_P(Names, QuarantineNameTest, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             std::string name;
                             // gtest test names allow only letters, digits and underscores, so
                             // every other character of the label becomes '_': "no extension"
                             // becomes "no_extension".
                             for (const char* at = info.param.label; *at != 0; ++at)
                                 name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
                             return name;
                         });

TEST(QuarantineNameOfTest, AppendsTheSuffixToTheWholePath)
{
    EXPECT_EQ(QuarantineNameOf(TEXT("C:\\W\\Drivers\\x.sys")), TEXT("C:\\W\\Drivers\\x.sys.qelbackup"));
    EXPECT_EQ(WString(kQuarantineSuffix), TEXT(".qelbackup"));
}

// Each restore test starts from an empty call model and ends by checking that no handle stayed
// open and that no close was bad.
class RestoreTest : public ::testing::Test {
protected:
    void SetUp() override { winmodel::Reset(); }
    void TearDown() override
    {
        EXPECT_TRUE(winmodel::OpenHandles().empty());
        EXPECT_TRUE(winmodel::BadCloses().empty());
    }
    TempDir m_dir;
};

TEST_F(RestoreTest, PutsTheQuarantinedFileBackUnderItsName)
{
    m_dir.Write("x.sys", "driver bytes");
    // QuarantineFile produces the .qelbackup name that RestoreFile must then reverse.
    QuarantineFile(m_dir.Win("x.sys").c_str());
    ASSERT_TRUE(m_dir.Exists("x.sys.qelbackup"));
    ASSERT_FALSE(m_dir.Exists("x.sys"));

    EXPECT_TRUE(RestoreFile(m_dir.Win("x.sys.qelbackup")));

    EXPECT_EQ(m_dir.Read("x.sys"), "driver bytes");
    EXPECT_FALSE(m_dir.Exists("x.sys.qelbackup"));
}

TEST_F(RestoreTest, NeverReplacesAFileThatHasTakenTheName)
{
    m_dir.Write("x.sys", "a newer driver");
    m_dir.Write("x.sys.qelbackup", "the quarantined one");

    // Both names exist, so the restore must fail instead of overwriting the newer x.sys, and
    // neither file's contents may change.
    EXPECT_FALSE(RestoreFile(m_dir.Win("x.sys.qelbackup")));

    const DWORD error = ::GetLastError();
    // Either code is accepted for a target that already exists.
    EXPECT_TRUE(error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) << error;
    EXPECT_EQ(m_dir.Read("x.sys"), "a newer driver");
    EXPECT_EQ(m_dir.Read("x.sys.qelbackup"), "the quarantined one");
}

TEST_F(RestoreTest, RefusesANameThatIsNoQuarantineName)
{
    for (const char* name : {"x.sys.QELBACKUP", ".qelbackup", "x.qelbackup.sys"}) {
        m_dir.Write(name, "kept");
        // Reset runs once per name and clears the call record, so the MoveFileExW check below sees
        // only this name's restore.
        winmodel::Reset();

        EXPECT_FALSE(RestoreFile(m_dir.Win(name))) << name;

        // A name that is no quarantine name is refused with ERROR_INVALID_NAME before any rename
        // is tried.
        EXPECT_EQ(::GetLastError(), DWORD{ERROR_INVALID_NAME}) << name;
        EXPECT_TRUE(winmodel::CallsNamed("MoveFileExW").empty()) << name;
        EXPECT_EQ(m_dir.Read(name), "kept") << name;
    }
}

} // namespace
