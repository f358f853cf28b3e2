// JudgeVirusFile over real files: one row per edge case, each naming the test that must
// end the verdict, with the call record checked for order and released handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include <winmodel.h>
#include <winver.h>

#include "DriverVerdict.h"
#include "DriverFixtures.h"
#include "TempDir.h"
#include "Utf8.h"

namespace {

// One row of the verdict table. The pair in failCall names a platform call to fail and which call
// of that name: the rows use 1 for the translation query, the first VerQueryValueW, and 2 for the
// query after it.
struct VerdictCase {
    const char* name;
    // This is a function rather than bytes, so each row builds its file only when its test runs,
    // and the signed fixture is read at that point.
    std::function<pe::Bytes()> contents;
    FileVerdict expected;
    std::string fileName = "x.sys";
    std::optional<std::pair<const char*, unsigned>> failCall = std::nullopt;
};

std::ostream& operator<<(std::ostream& out, const VerdictCase& row)
{
    return out << row.name;
}

// Each of these helpers changes one property of the infected image, so the row tests exactly the
// check that property feeds.
pe::Bytes WithCopyright(const std::u16string& copyright)
{
    return InfectedWriter().Version(pe::SimpleVersion({{u"LegalCopyright", copyright}})).Build();
}

pe::Bytes WithVersion(const pe::VersionInfo& info)
{
    return InfectedWriter().Version(info).Build();
}

pe::Bytes WithSize(size_t size)
{
    return InfectedWriter().TotalSize(size).Build();
}

pe::Bytes WithCertificate(const pe::Bytes& table)
{
    return InfectedWriter().Certificate(table).Build();
}

// Builds the infected image, then overwrites the 32-bit field at offset with a value computed from
// the finished bytes, so a bound can be set relative to the file's real size.
pe::Bytes Spoiled(size_t offset, std::function<DWORD(const pe::Bytes&)> value)
{
    pe::Bytes bytes = InfectedWriter().Build();
    pe::Put32(bytes, offset, value(bytes));
    return bytes;
}

// Every table gets the same code page value that TwoTranslations declares, so only the language
// decides which table a translation names.
pe::StringTable Table(WORD language, std::vector<pe::VersionString> strings)
{
    return pe::StringTable{language, 0x04B0, std::move(strings)};
}

// Two translations, 0409 then 0407, with the tables given.
pe::VersionInfo TwoTranslations(std::vector<pe::StringTable> tables)
{
    pe::VersionInfo info;
    info.translation = pe::TranslationValue({{0x0409, 0x04B0}, {0x0407, 0x04B0}});
    info.tables = std::move(tables);
    return info;
}

// Keeps or cuts the translation value to count bytes. Each entry takes four bytes, so 2 bytes
// leave no whole entry and 6 bytes leave one, the 0409 entry.
pe::VersionInfo TranslationOfBytes(size_t count)
{
    pe::VersionInfo info = pe::SimpleVersion({{u"LegalCopyright", u"Microsoft"}});
    pe::Bytes value = pe::TranslationValue({{0x0409, 0x04B0}, {0x0407, 0x04B0}});
    value.resize(count);
    info.translation = value;
    return info;
}

// A certificate table whose whole payload is the given ASCII text.
pe::Bytes SignedAs(const std::string& text)
{
    return pe::CertificateTable(pe::AsciiBytes(text));
}

const VerdictCase kCases[] = {
#ifdef ZORVAK_SIGNED_DRIVER
    {"signed_fixture", SignedDriver, FileVerdict::Infected},
#endif
    {"writer_fixture", [] { return InfectedWriter().Build(); }, FileVerdict::Infected},

    // Quarantine suffix: exact, case-sensitive, the last extension only.
    {"quarantined", [] { return InfectedWriter().Build(); }, FileVerdict::Suffix, "x.sys.qelbackup"},
    {"suffix_in_capitals", [] { return InfectedWriter().Build(); }, FileVerdict::Infected, "x.sys.QELBACKUP"},
    {"suffix_then_extension", [] { return InfectedWriter().Build(); }, FileVerdict::Infected,
     "x.qelbackup.sys"},
    {"suffix_extended", [] { return InfectedWriter().Build(); }, FileVerdict::Infected, "x.sys.qelbackups"},
    {"no_dot", [] { return InfectedWriter().Build(); }, FileVerdict::Infected, "driver"},
    {"suffix_alone", [] { return InfectedWriter().Build(); }, FileVerdict::Suffix, ".qelbackup"},

    // Copyright.
    {"no_version_resource", [] { return InfectedWriter().NoVersion().Build(); }, FileVerdict::Copyright},
    {"not_a_pe_file", [] { return pe::Bytes(0x4000, 'A'); }, FileVerdict::Copyright},
    {"no_translation",
     [] {
         pe::VersionInfo info = pe::SimpleVersion({{u"LegalCopyright", u"Microsoft"}});
         info.translation.reset();
         return WithVersion(info);
     },
     FileVerdict::Copyright},
    {"translation_of_two_bytes", [] { return WithVersion(TranslationOfBytes(2)); }, FileVerdict::Copyright},
    {"translation_rounded_down", [] { return WithVersion(TranslationOfBytes(6)); }, FileVerdict::Infected},
    {"no_copyright_value",
     [] {
         return WithVersion(pe::SimpleVersion({{u"CompanyName", u"Microsoft Corporation"}}));
     },
     FileVerdict::Copyright},
    {"owner_among_words", [] { return WithCopyright(u"Portions (C) 1998 Microsoft and others"); },
     FileVerdict::Infected},
    {"owner_in_capitals", [] { return WithCopyright(u"(C) MICROSOFT CORPORATION"); }, FileVerdict::Copyright},
    {"owner_only_after_a_zero", [] { return WithCopyright(std::u16string(u"Realtek\0Microsoft", 17)); },
     FileVerdict::Copyright},
    {"first_translation_decides",
     [] {
         return WithVersion(TwoTranslations({Table(0x0409, {{u"LegalCopyright", u"(C) Realtek"}}),
                                             Table(0x0407, {{u"LegalCopyright", u"(C) Microsoft"}})}));
     },
     FileVerdict::Copyright},
    {"missing_value_passed_over",
     [] {
         // The first translation's table has no LegalCopyright, so the verdict moves on to 0407
         // and finds Microsoft there.
         return WithVersion(TwoTranslations({Table(0x0409, {{u"CompanyName", u"Realtek"}}),
                                             Table(0x0407, {{u"LegalCopyright", u"(C) Microsoft"}})}));
     },
     FileVerdict::Infected},
    {"missing_table_passed_over",
     [] {
         // 0409 is declared but has no table at all, so its query fails and 0407 decides.
         return WithVersion(TwoTranslations({Table(0x0407, {{u"LegalCopyright", u"(C) Microsoft"}})}));
     },
     FileVerdict::Infected},
    {"tables_in_other_order",
     [] {
         pe::VersionInfo info = TwoTranslations({Table(0x0407, {{u"LegalCopyright", u"(C) Realtek"}}),
                                                 Table(0x0409, {{u"LegalCopyright", u"(C) Microsoft"}})});
         // The tables are stored in the reverse of the translation order and varFileInfoFirst is
         // set. The translation order still decides, so 0409's Microsoft wins.
         info.varFileInfoFirst = true;
         return WithVersion(info);
     },
     FileVerdict::Infected},

    // Size window, both ends included.
    {"size_12287", [] { return WithSize(12287); }, FileVerdict::Size},
    {"size_12288", [] { return WithSize(12288); }, FileVerdict::Infected},
    {"size_30720", [] { return WithSize(30720); }, FileVerdict::Infected},
    {"size_30721", [] { return WithSize(30721); }, FileVerdict::Size},

    // Certificate table.
    {"no_certificate_table", [] { return InfectedWriter().Certificate({}).Build(); },
     FileVerdict::Certificate},
    {"table_past_the_end",
     [] {
         // The certificate entry's offset points 8 bytes past the end of the file.
         return Spoiled(pe::kCertificateEntryOffset, [](const pe::Bytes& b) { return DWORD(b.size() + 8); });
     },
     FileVerdict::Certificate},
    {"table_running_past_the_end",
     [] {
         // The offset is kept, but the size becomes the whole file length, so offset plus size
         // runs beyond the end.
         return Spoiled(pe::kCertificateEntryOffset + 4, [](const pe::Bytes& b) { return DWORD(b.size()); });
     },
     FileVerdict::Certificate},
    // The version resource can't be found without the PE header either: the verdict ends
    // there, without a fault. GetCertificateData's own refusal is tested on buffers.
    {"pe_offset_past_the_end",
     [] {
         // The DOS header's pointer to the PE header lands 0x100 bytes past the end, so neither
         // the headers nor the version resource can be found.
         return Spoiled(pe::kDosPeOffsetField, [](const pe::Bytes& b) { return DWORD(b.size() + 0x100); });
     },
     FileVerdict::Copyright},
    {"signer_in_a_longer_name", [] { return WithCertificate(SignedAs("O=Realtek Semiconductor Corp.,")); },
     FileVerdict::Infected},
    {"signer_in_capitals", [] { return WithCertificate(SignedAs("O=REALTEK SEMICONDUCTOR CORP")); },
     FileVerdict::Certificate},
    {"signer_only_in_16_bits",
     [] { return WithCertificate(pe::CertificateTable(pe::Utf16Bytes("Realtek Semiconductor Corp"))); },
     FileVerdict::Certificate},
    {"signer_after_zero_bytes", [] { return WithCertificate(pe::CertificateTable(CertificatePayload())); },
     FileVerdict::Infected},
    // 25 bytes of table; the 26th byte of the name follows the table in the file.
    {"table_shorter_than_the_name",
     [] {
         // The name itself is written as the table's contents, then the stored size is cut to 25,
         // so the name's last byte falls outside the table.
         pe::Bytes bytes = InfectedWriter().Certificate(pe::AsciiBytes("Realtek Semiconductor Corp")).Build();
         pe::Put32(bytes, pe::kCertificateEntryOffset + 4, 25);
         return bytes;
     },
     FileVerdict::Certificate},

    // Found by fuzzing: a version block of one byte, too short for its own length field.
    {"version_block_of_one_byte",
     [] {
         pe::Bytes bytes = InfectedWriter().Build();
         pe::Put32(bytes, pe::kVersionSizeField, 1);
         return bytes;
     },
     FileVerdict::Copyright},

    // Found by fuzzing: an unterminated copyright at the very end of the block, typed as
    // binary, so that its length is reported in bytes. It is read up to the block's end.
    {"copyright_of_binary_type_at_the_block_end",
     [] {
         pe::VersionInfo info = pe::SimpleVersion({{u"LegalCopyright", u"(C) Microsoft", 0, false}});
         info.varFileInfoFirst = true;
         return WithVersion(info);
     },
     FileVerdict::Infected},

    // Failed platform calls.
    {"version_size_fails", [] { return InfectedWriter().Build(); }, FileVerdict::Copyright, "x.sys",
     std::make_pair("GetFileVersionInfoSizeW", 0u)},
    {"version_info_fails", [] { return InfectedWriter().Build(); }, FileVerdict::Copyright, "x.sys",
     std::make_pair("GetFileVersionInfoW", 0u)},
    {"translation_query_fails", [] { return InfectedWriter().Build(); }, FileVerdict::Copyright, "x.sys",
     std::make_pair("VerQueryValueW", 1u)},
    {"first_value_query_fails",
     [] {
         return WithVersion(TwoTranslations({Table(0x0409, {{u"LegalCopyright", u"(C) Realtek"}}),
                                             Table(0x0407, {{u"LegalCopyright", u"(C) Microsoft"}})}));
     },
     FileVerdict::Infected, "x.sys", std::make_pair("VerQueryValueW", 2u)},
    {"open_fails", [] { return InfectedWriter().Build(); }, FileVerdict::Open, "x.sys",
     std::make_pair("CreateFileW", 0u)},
    {"size_fails", [] { return InfectedWriter().Build(); }, FileVerdict::Size, "x.sys",
     std::make_pair("GetFileSize", 0u)},
    {"mapping_fails", [] { return InfectedWriter().Build(); }, FileVerdict::Map, "x.sys",
     std::make_pair("CreateFileMappingW", 0u)},
    {"view_fails", [] { return InfectedWriter().Build(); }, FileVerdict::Map, "x.sys",
     std::make_pair("MapViewOfFile", 0u)},
    {"view_extent_unknown", [] { return InfectedWriter().Build(); }, FileVerdict::Map, "x.sys",
     std::make_pair("VirtualQuery", 0u)},
};

// Index of the first call with this name in the record, or -1 when none was made.
ptrdiff_t FirstCall(const std::vector<winmodel::Call>& calls, const std::string& name)
{
    auto it =
        std::find_if(calls.begin(), calls.end(), [&](const winmodel::Call& c) { return c.name == name; });
    return it == calls.end() ? -1 : it - calls.begin();
}

// Index of the last version-resource call, or -1 when there is none. rfind at position 0 is a
// prefix test that covers both GetFileVersionInfoSizeW and GetFileVersionInfoW.
ptrdiff_t LastVersionCall(const std::vector<winmodel::Call>& calls)
{
    ptrdiff_t last = -1;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name.rfind("GetFileVersionInfo", 0) == 0 || calls[i].name == "VerQueryValueW")
            last = static_cast<ptrdiff_t>(i);
    }
    return last;
}

// Every view mapped was unmapped, once.
void ExpectViewsUnmapped(const std::vector<winmodel::Call>& calls)
{
    // Each successful MapViewOfFile pushes its view, and each UnmapViewOfFile must remove a
    // matching one, so a double unmap or an unmap of an unknown address fails at once.
    std::vector<std::uint64_t> views;
    for (const winmodel::Call& call : calls) {
        if (call.name == "MapViewOfFile" && call.result != 0)
            views.push_back(call.result);
        if (call.name == "UnmapViewOfFile") {
            auto it = std::find(views.begin(), views.end(), call.args.at(0));
            // ASSERT_NE in a void helper returns from the helper only; the calling test keeps
            // running.
            ASSERT_NE(it, views.end()) << "unmapped a view that was not mapped";
            views.erase(it);
        }
    }
    EXPECT_TRUE(views.empty()) << views.size() << " view(s) left mapped";
}

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {
protected:
    // Every row starts with an empty call record, so the order checks below see only this
    // verdict's calls.
    void SetUp() override { winmodel::Reset(); }
    TempDir m_tree;
};

TEST_P(VerdictTest, EndsAtTheExpectedTest)
{
    const VerdictCase& row = GetParam();
    // The row's file name matters, because the suffix rows are judged by the name alone.
    const std::string path = m_tree.Host(row.fileName);
    pe::SaveFile(path, row.contents());
    if (row.failCall)
        winmodel::FailCall(row.failCall->first, row.failCall->second);

    const FileVerdict verdict = JudgeVirusFile(Wide(path).c_str());
    // Verdict names are compared, so a failure prints names instead of numbers.
    EXPECT_STREQ(FileVerdictName(verdict), FileVerdictName(row.expected));

    const std::vector<winmodel::Call> calls = winmodel::Calls();
    const ptrdiff_t open = FirstCall(calls, "CreateFileW");
    // The checks run in a fixed order: the name, then the version resource, then the opened file.
    // A row that ends early must leave no trace of the later checks.
    if (row.expected == FileVerdict::Suffix) {
        EXPECT_TRUE(calls.empty()) << "the suffix test read the file";
    } else if (row.expected == FileVerdict::Copyright) {
        EXPECT_EQ(open, -1) << "opened a file that failed the copyright test";
    } else {
        EXPECT_GT(open, LastVersionCall(calls)) << "opened before the copyright test ended";
    }
    if (row.expected == FileVerdict::Size || row.expected == FileVerdict::Open) {
        EXPECT_EQ(FirstCall(calls, "CreateFileMappingW"), -1) << "mapped a file outside the size window";
    }

    // Whichever check ended the verdict, every handle is closed, no close was bad and each view is
    // unmapped exactly once.
    EXPECT_TRUE(winmodel::OpenHandles().empty());
    EXPECT_TRUE(winmodel::BadCloses().empty());
    ExpectViewsUnmapped(calls);
}

INSTANTIATE_TEST_SUITE_P(DriverFiles, VerdictTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

// The call that ended the verdict, as the responder reads it to tell a file it could not read
// from one it read and found clean; a test of what was read names none.
TEST(VerdictCallError, NamesTheCallThatEndedTheVerdict)
{
    // Each row pairs a verdict with the error code it reports through its out parameter. That is
    // the failing call's error when a call ended the verdict, and ERROR_SUCCESS when a check on
    // what was read ended it.
    struct Case {
        const char* what;
        std::optional<pe::Bytes> contents; // none: no file at all
        FileVerdict verdict;
        DWORD callError;
        const char* failCall = nullptr;
    };
    const Case cases[] = {
        {"no file", std::nullopt, FileVerdict::Copyright, ERROR_FILE_NOT_FOUND},
        {"not an image", pe::Bytes(64, 'x'), FileVerdict::Copyright, ERROR_BAD_EXE_FORMAT},
        {"no version resource", pe::Image(pe::ResourceSection({{3, 1, 0x0409, pe::Bytes(32, 1)}})),
         FileVerdict::Copyright, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"another copyright", WithCopyright(u"(C) Realtek"), FileVerdict::Copyright, ERROR_SUCCESS},
        {"open fails", InfectedWriter().Build(), FileVerdict::Open, ERROR_ACCESS_DENIED, "CreateFileW"},
        {"too small", WithSize(12287), FileVerdict::Size, ERROR_SUCCESS},
        {"infected", InfectedWriter().Build(), FileVerdict::Infected, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        winmodel::Reset();
        TempDir tree;
        const std::string path = tree.Host("x.sys");
        if (c.contents)
            pe::SaveFile(path, *c.contents);
        if (c.failCall)
            winmodel::FailCall(c.failCall, 0);
        ::SetLastError(ERROR_INVALID_DATA); // what an earlier call left
        // Set to a value no row expects, so a verdict that never writes the code fails the check.
        DWORD callError = 0xDEAD;
        EXPECT_EQ(FileVerdictName(c.verdict),
                  std::string(FileVerdictName(JudgeVirusFile(Wide(path).c_str(), &callError))));
        EXPECT_EQ(c.callError, callError);
    }
}

// Release order on the infected path: view, mapping, file.
TEST(VerdictRelease, UnmapsThenClosesMappingThenFile)
{
    winmodel::Reset();
    TempDir tree;
    const std::string path = tree.Host("x.sys");
    pe::SaveFile(path, InfectedWriter().Build());
    ASSERT_EQ(JudgeVirusFile(Wide(path).c_str()), FileVerdict::Infected);

    std::vector<std::string> order;
    // Handles are matched by value, so a close of any other handle is not counted, and each
    // release is recorded in the order the calls were made.
    std::uint64_t file = 0, mapping = 0, view = 0;
    for (const winmodel::Call& call : winmodel::Calls()) {
        if (call.name == "CreateFileW")
            file = call.result;
        else if (call.name == "CreateFileMappingW")
            mapping = call.result;
        else if (call.name == "MapViewOfFile")
            view = call.result;
        else if (call.name == "UnmapViewOfFile" && call.args.at(0) == view)
            order.push_back("view");
        else if (call.name == "CloseHandle" && call.args.at(0) == mapping)
            order.push_back("mapping");
        else if (call.name == "CloseHandle" && call.args.at(0) == file)
            order.push_back("file");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"view", "mapping", "file"}));
}

// Another program holds the driver open for writing and lets others read and write it, as
// Windows programs do: the verdict's own open must share writing, or it is refused and the
// file passes for clean.
TEST(VerdictSharing, JudgesADriverHeldOpenForWritingElsewhere)
{
    winmodel::Reset();
    TempDir tree;
    const std::string path = tree.Host("x.sys");
    pe::SaveFile(path, InfectedWriter().Build());
    const WString wide = Wide(path);
    const HANDLE writer = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // Clearing here drops the writer's own open, so exactly one CreateFileW remains: the
    // verdict's.
    winmodel::ClearCalls();

    EXPECT_STREQ(FileVerdictName(JudgeVirusFile(wide.c_str())), FileVerdictName(FileVerdict::Infected));

    const std::vector<winmodel::Call> opens = winmodel::CallsNamed("CreateFileW");
    ASSERT_EQ(opens.size(), 1u);
    // The path is among the texts; the numbers follow it in argument order.
    const std::vector<std::uint64_t> expected = {GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 0 /* no security attributes */,
                                                 OPEN_EXISTING,
                                                 0 /* flags */,
                                                 0 /* no template */};
    EXPECT_EQ(opens[0].args, expected);
    ASSERT_EQ(opens[0].texts.size(), 1u);
    EXPECT_EQ(opens[0].texts[0], wide);

    ::CloseHandle(writer);
    // The writer is closed before the handle check, which would otherwise count it as left open.
    EXPECT_TRUE(winmodel::OpenHandles().empty());
}

// Lengths as the resource stores them, past the block: the verdict's own bound keeps every
// read of the translations and of the copyright inside the block it was given.
class StoredVersionLengthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winmodel::Reset();
        // With stored lengths reported, the model passes on the length written in the file instead
        // of cutting it to the block, so the verdict's own bound is what gets tested.
        winmodel::ReportStoredVersionLengths(true);
    }

    // Sets the stored wValueLength of the one node keyed key.
    static void SetStoredLength(pe::Bytes& file, const std::u16string& key, WORD length)
    {
        pe::Bytes pattern;
        // The key is searched as UTF-16LE with its terminating zero, so a key that is a prefix of
        // a longer key does not match.
        for (char16_t unit : key + u'\0') {
            pattern.push_back(static_cast<BYTE>(unit & 0xFF));
            pattern.push_back(static_cast<BYTE>(unit >> 8));
        }
        const auto at = std::search(file.begin(), file.end(), pattern.begin(), pattern.end());
        ASSERT_NE(at, file.end()) << "no node keyed " << ToUtf8(key);
        // A version node starts with three WORDs (wLength, wValueLength, wType) before its key, so
        // the key's offset minus 6 is the node start, and plus 2 from there is wValueLength.
        pe::Put16(file, static_cast<size_t>(at - file.begin()) - 6 + 2, length);
    }

    // What VerQueryValueW reports for subBlock, to be sure the model does not cut it.
    static UINT ReportedLength(const WString& path, const WCHAR* subBlock)
    {
        // Makes the size, block and query calls in turn; any failure reports 0.
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        // A size of 0 gives an empty block, and the check below returns before that block is used.
        std::vector<BYTE> block(size);
        LPVOID value = nullptr;
        UINT length = 0;
        if (size == 0 || !GetFileVersionInfoW(path.c_str(), handle, size, block.data()) ||
            !VerQueryValueW(block.data(), subBlock, &value, &length))
            return 0;
        return length;
    }

    WString Save(const pe::Bytes& file)
    {
        const std::string path = m_tree.Host("x.sys");
        pe::SaveFile(path, file);
        return Wide(path);
    }

    TempDir m_tree;
};

TEST_F(StoredVersionLengthTest, TranslationsPastTheBlockAreNotRead)
{
    // The translation array is the block's last value: one entry, stored as 16,380 bytes.
    // Its language has no table, so every entry the verdict reads gets a query.
    pe::VersionInfo info;
    info.tables = {pe::StringTable{0x0407, 0x04B0, {{u"LegalCopyright", u"(C) Microsoft"}}}};
    pe::Bytes file = InfectedWriter().Version(info).Build();
    // 0x3FFC stored bytes would be 4,095 four-byte entries, far past the end of the block.
    SetStoredLength(file, u"Translation", 0x3FFC);
    const WString path = Save(file);
    // The assert proves that the model reports the stored length uncut, so the test exercises the
    // verdict's bound and not the model's.
    ASSERT_EQ(ReportedLength(path, TEXT("\\VarFileInfo\\Translation")), 0x3FFCu);
    winmodel::ClearCalls();

    WString copyright = TEXT("untouched");
    // Only the 0409 entry inside the block is queried, and 0409 has no table, so the call fails
    // and leaves its output unchanged.
    EXPECT_FALSE(GetLegalCopyright(path.c_str(), copyright));
    EXPECT_EQ(copyright, TEXT("untouched"));
    const std::vector<winmodel::Call> queries = winmodel::CallsNamed("VerQueryValueW");
    ASSERT_EQ(queries.size(), 2u) << "the translation, then the one entry inside the block";
    EXPECT_EQ(queries[1].texts.at(0), u"\\StringFileInfo\\040904b0\\LegalCopyright");
}

TEST_F(StoredVersionLengthTest, ACopyrightPastTheBlockEndsAtTheBlock)
{
    // The copyright is the block's last value, without its zero, stored as 32,767 characters.
    pe::VersionInfo info = pe::SimpleVersion({{u"LegalCopyright", u"(C) Microsoft.", 1, false}});
    info.varFileInfoFirst = true;
    pe::Bytes file = InfectedWriter().Version(info).Build();
    // 0x7FFF characters would reach far past the block's end; the read must stop at the block and
    // give the 14 characters that were written.
    SetStoredLength(file, u"LegalCopyright", 0x7FFF);
    const WString path = Save(file);
    ASSERT_EQ(ReportedLength(path, TEXT("\\StringFileInfo\\040904b0\\LegalCopyright")), 0x7FFFu);

    WString copyright;
    ASSERT_TRUE(GetLegalCopyright(path.c_str(), copyright));
    EXPECT_EQ(copyright, TEXT("(C) Microsoft."));
    EXPECT_EQ(JudgeVirusFile(path.c_str()), FileVerdict::Infected);
}

} // namespace
