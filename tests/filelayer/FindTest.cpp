/*
 * Tests FindFirstFileW, FindNextFileW and FindClose. A directory listing gives "." and ".." first,
 * then its entries, each with attributes taken from the host's file type and mode. Patterns and
 * directory names match without regard to case, and bytes that are not UTF-8 come back escaped. A
 * listing keeps its types when stat fails, errors tell a missing path from a missing match, and
 * search handles are tracked apart from file handles. List runs a whole search; Names and
 * Attributes pick out one field, and TearDown requires that each test closed everything it opened.
 */
#include <windows.h>
#include <winmodel.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"

namespace {

// The fields of WIN32_FIND_DATAW that the tests compare; only the low size is kept, since every
// test file is small.
struct Listed {
    std::u16string name;
    DWORD attributes;
    DWORD sizeLow;
};

// Runs a whole search; the result is empty when FindFirstFileW found nothing.
std::vector<Listed> List(const std::u16string& pattern)
{
    std::vector<Listed> listed;
    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &data);
    // An empty result hides the error, so tests that check the error call FindFirstFileW directly.
    if (search == INVALID_HANDLE_VALUE)
        return listed;
    // FindFirstFileW already filled data with the first entry, and each FindNextFileW refills it
    // until it returns false.
    do {
        listed.push_back({data.cFileName, data.dwFileAttributes, data.nFileSizeLow});
    } while (FindNextFileW(search, &data));
    // A search that simply runs out ends with ERROR_NO_MORE_FILES, not with some other failure.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    // The search is closed here so that TearDown's empty OpenHandles check holds.
    EXPECT_TRUE(FindClose(search));
    return listed;
}

std::vector<std::u16string> Names(const std::vector<Listed>& listed)
{
    std::vector<std::u16string> names;
    for (const Listed& entry : listed)
        names.push_back(entry.name);
    return names;
}

class FindFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winmodel::Reset();
        // sub is the directory among the entries and gets FILE_ATTRIBUTE_DIRECTORY.
        dir.MakeDir("Windows/system32/drivers/sub");
        // 300 bytes give the sizeLow that ListsDotEntriesFirstThenEveryEntryWithItsAttributes
        // checks.
        dir.Write("Windows/system32/drivers/b.sys", std::string(300, 'b'));
        dir.Write("Windows/system32/drivers/A.sys", "a");
        // The mode set next is what gives ro.sys FILE_ATTRIBUTE_READONLY.
        dir.Write("Windows/system32/drivers/ro.sys", "");
        ::chmod(dir.Host("Windows/system32/drivers/ro.sys").c_str(), 0444);
    }
    void TearDown() override { EXPECT_TRUE(winmodel::OpenHandles().empty()); }

    TempDir dir;
};

TEST_F(FindFileTest, ListsDotEntriesFirstThenEveryEntryWithItsAttributes)
{
    const std::vector<Listed> listed = List(dir.Win("Windows/system32/drivers") + u"\\*");
    ASSERT_EQ(Names(listed),
              (std::vector<std::u16string>{u".", u"..", u"A.sys", u"b.sys", u"ro.sys", u"sub"}));
    EXPECT_EQ(listed[0].attributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(listed[1].attributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // A writable regular file carries FILE_ATTRIBUTE_ARCHIVE alone.
    EXPECT_EQ(listed[2].attributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(listed[3].sizeLow, 300u);
    EXPECT_EQ(listed[4].attributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(listed[5].attributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(FindFileTest, FindsDirectoriesAndNamesWithoutRegardToCase)
{
    // As "%SystemRoot%\System32\Drivers" finds a tree copied from Windows.
    EXPECT_EQ(Names(List(dir.Win("WINDOWS/System32/Drivers") + u"\\*")).size(), 6u);
    // A pattern without wildcards finds the one file and gives back its name as stored, "b.sys".
    EXPECT_EQ(Names(List(dir.Win("Windows/system32/drivers/B.SYS"))), std::vector<std::u16string>{u"b.sys"});

    struct Case {
        const char16_t* pattern;
        std::vector<std::u16string> names;
    };
    // "*.SYS" leaves out the dot entries and sub; "?.sys" needs exactly one character before the
    // dot, so ro.sys is left out; "*.*" also matches names without a dot, as on Windows.
    const Case cases[] = {
        {u"*.SYS", {u"A.sys", u"b.sys", u"ro.sys"}},
        {u"?.sys", {u"A.sys", u"b.sys"}},
        {u"*.*", {u".", u"..", u"A.sys", u"b.sys", u"ro.sys", u"sub"}},
        {u"s*b", {u"sub"}},
        {u"*o*", {u"ro.sys"}},
    };
    // The pattern is printed narrowed, which works because every pattern here is ASCII.
    for (const Case& c : cases)
        EXPECT_EQ(Names(List(dir.Win("Windows/system32/drivers") + u"\\" + c.pattern)), c.names)
            << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern));
}

// A byte that is not UTF-8 comes as its own unit U+DC80..U+DCFF, and the name given back
// to the calls names the same file.
TEST_F(FindFileTest, GivesNamesAsStoredWithBytesThatAreNotUtf8Escaped)
{
    dir.MakeDir("names");
    dir.Write("names/\xE9\xA9\xB1\xE5\x8A\xA8.sys", "x"); // 驱动.sys
    dir.Write("names/bad\xFF.sys", "x");                  // not UTF-8
    // The byte 0xFF becomes the unit 0xDCFF.
    const std::u16string escaped = u"bad\xDCFF.sys";
    EXPECT_EQ(Names(List(dir.Win("names") + u"\\*")),
              (std::vector<std::u16string>{u".", u"..", escaped, u"驱动.sys"}));

    // The escaped unit turns back into the same byte, so the open reaches bad?.sys with its
    // original byte.
    const std::u16string path = dir.Win("names") + u"\\" + escaped;
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // One byte, the "x" written above.
    EXPECT_EQ(GetFileSize(file, nullptr), 1u);
    CloseHandle(file);
}

std::vector<DWORD> Attributes(const std::vector<Listed>& listed)
{
    std::vector<DWORD> attributes;
    for (const Listed& entry : listed)
        attributes.push_back(entry.attributes);
    return attributes;
}

// A regular file, listed with FILE_ATTRIBUTE_ARCHIVE as in
// ListsDotEntriesFirstThenEveryEntryWithItsAttributes.
constexpr DWORD kDirectory = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD kFile = FILE_ATTRIBUTE_ARCHIVE;

// Entries whose full paths are longer than the host takes: stat fails for them, even for
// root, and each keeps the type that the listing itself gave.
TEST_F(FindFileTest, KeepsTheListedTypeWhenStatFails)
{
    // Components of 150 characters are added until the host path is within 200 of PATH_MAX. The
    // 240-character names below then push the full paths past PATH_MAX, while each name stays
    // under the host's limit for one component.
    std::string deep = "deep";
    while (dir.Host(deep).size() < PATH_MAX - 200)
        deep += "/" + std::string(150, 'd');
    dir.MakeDir(deep);
    const std::string subdirectory(240, 's');
    const std::string file(240, 'f');
    // The entries are made relative to an open descriptor of their parent, because their full
    // paths are too long to name.
    const int parent = ::open(dir.Host(deep).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);
    ASSERT_EQ(::mkdirat(parent, subdirectory.c_str(), 0755), 0);
    ::close(::openat(parent, file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));

    const std::vector<Listed> listed = List(dir.Win(deep) + u"\\*");
    EXPECT_EQ(Names(listed),
              (std::vector<std::u16string>{u".", u"..", std::u16string(file.begin(), file.end()),
                                           std::u16string(subdirectory.begin(), subdirectory.end())}));
    // The listing still reports which entry is the file and which is the directory, with no stat
    // involved.
    EXPECT_EQ(Attributes(listed), (std::vector<DWORD>{kDirectory, kDirectory, kFile, kDirectory}));

    // Too long for the paths that remove_all would take.
    ::unlinkat(parent, file.c_str(), 0);
    ::unlinkat(parent, subdirectory.c_str(), AT_REMOVEDIR);
    ::close(parent);
}

// The case as it comes: a directory that may be read but not searched.
TEST_F(FindFileTest, ADirectoryReadableButNotSearchableKeepsItsTypes)
{
    if (::geteuid() == 0)
        GTEST_SKIP()
            << "root searches every directory; KeepsTheListedTypeWhenStatFails covers the failed stat";
    const std::string drivers = dir.Host("Windows/system32/drivers");
    // 0444 takes away search permission, so the names can be read but the entries cannot be
    // stat'ed.
    ASSERT_EQ(::chmod(drivers.c_str(), 0444), 0);
    const std::vector<Listed> listed = List(dir.Win("Windows/system32/drivers") + u"\\*");
    ::chmod(drivers.c_str(), 0755);
    EXPECT_EQ(Names(listed),
              (std::vector<std::u16string>{u".", u"..", u"A.sys", u"b.sys", u"ro.sys", u"sub"}));
    // ro.sys shows up as kFile without FILE_ATTRIBUTE_READONLY, because its mode could not be
    // read.
    EXPECT_EQ(Attributes(listed),
              (std::vector<DWORD>{kDirectory, kDirectory, kFile, kFile, kFile, kDirectory}));
}

TEST_F(FindFileTest, FailsWithTheErrorOfWhatIsMissing)
{
    WIN32_FIND_DATAW data;
    // A missing directory gives ERROR_PATH_NOT_FOUND, and so does a regular file used as a
    // directory; an existing directory where nothing matches gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(FindFirstFileW((dir.Win("nowhere") + u"\\*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(FindFirstFileW((dir.Win("Windows/system32/drivers/b.sys") + u"\\*").c_str(), &data),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(FindFirstFileW((dir.Win("Windows/system32/drivers") + u"\\*.dll").c_str(), &data),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Only the failure value is checked here, not the error code.
    winmodel::FailCall("FindFirstFileW");
    EXPECT_EQ(FindFirstFileW((dir.Win("Windows") + u"\\*").c_str(), &data), INVALID_HANDLE_VALUE);
}

TEST_F(FindFileTest, SearchHandleIsTrackedAndClosedOnlyByFindClose)
{
    const std::u16string pattern = dir.Win("Windows") + u"\\*";
    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u".");
    // The search handle is the only handle tracked at this point.
    EXPECT_EQ(winmodel::OpenHandles(), std::vector<HANDLE>{search});
    // The call record keeps the pattern as given.
    EXPECT_EQ(winmodel::CallsNamed("FindFirstFileW").at(0).texts, std::vector<std::u16string>{pattern});

    // A file handle given to FindClose stays open, and the close is seen as a bad one.
    const HANDLE file = CreateFileW(dir.Win("Windows/system32/drivers/b.sys").c_str(), GENERIC_READ, 3,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The file handle stays open, so two handles are tracked, and the close is recorded as the
    // first bad close.
    EXPECT_FALSE(FindClose(file));
    EXPECT_EQ(winmodel::OpenHandles().size(), 2u);
    EXPECT_TRUE(CloseHandle(file));

    EXPECT_TRUE(FindClose(search));
    // A second FindClose of the same search is the second bad close.
    EXPECT_FALSE(FindClose(search));
    // A closed search handle is invalid for FindNextFileW too.
    EXPECT_FALSE(FindNextFileW(search, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ASSERT_EQ(winmodel::BadCloses().size(), 2u);
    EXPECT_EQ(winmodel::BadCloses()[0].name, "FindClose");
}

} // namespace
