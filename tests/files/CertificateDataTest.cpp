// GetCertificateData over byte buffers of exactly the view's size, so that AddressSanitizer
// sees any read past the view: the boundaries of every field and of the table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "DriverVerdict.h"
#include "PeWriter.h"

namespace {

// Used as e_lfanew in most rows: the PE signature starts right after the 64-byte DOS header.
constexpr DWORD kPe = 0x40; // PE signature right after the DOS header
// A refused image must leave the size argument holding this value.
constexpr DWORD kUntouched = 0xDEADBEEF;

// One image per row: viewSize bytes, e_lfanew set to peOffset, the certificate entry set to
// tablePosition and tableSize, and whether a copy is expected.
struct CertificateCase {
    const char* name;
    DWORD viewSize;
    DWORD peOffset;
    DWORD tablePosition;
    DWORD tableSize;
    bool accepted;
};

// Printing only the name makes failure messages show the row.
std::ostream& operator<<(std::ostream& out, const CertificateCase& row)
{
    return out << row.name;
}

// A minimal image: "MZ", e_lfanew, "PE\0\0" and data directory entry 4, the rest numbered
// bytes so that a copy taken from the wrong place shows.
pe::Bytes Image(const CertificateCase& row)
{
    pe::Bytes bytes(row.viewSize);
    // Byte i holds i*7+1 modulo 256; since 7 is odd, any 256 consecutive bytes differ, so a copy
    // taken from the wrong offset fails the compare.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // Writes little-endian and drops bytes past the view, so a field cut by a short view is
    // written only in part; the 64-bit offset keeps a peOffset near 4G from wrapping here, leaving
    // the wrap to the code under test.
    auto put = [&bytes](std::uint64_t offset, DWORD value) {
        for (int i = 0; i < 4; ++i) {
            if (offset + i < bytes.size())
                bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    bytes.at(0) = 'M';
    if (bytes.size() > 1)
        bytes[1] = 'Z';
    put(pe::kDosPeOffsetField, row.peOffset);
    // 0x00004550 stored little-endian is "PE" followed by two zero bytes.
    put(row.peOffset, 0x00004550);
    // The entry is placed relative to the signature; the rows imply 0x98 past it, since kPe + 0xA0
    // is where its size field ends.
    put(std::uint64_t{row.peOffset} + pe::kCertificateEntryFromSignature, row.tablePosition);
    put(std::uint64_t{row.peOffset} + pe::kCertificateEntryFromSignature + 4, row.tableSize);
    return bytes;
}

// The view in a heap block of exactly its size.
std::unique_ptr<BYTE[]> View(const pe::Bytes& bytes)
{
    std::unique_ptr<BYTE[]> view(new BYTE[bytes.size()]);
    std::memcpy(view.get(), bytes.data(), bytes.size());
    return view;
}

// Worked bounds: 0x1C0 + 0x40 ends exactly at the view's 0x200 and is kept, 0x41 is one byte past;
// 0xFFFFFFF0 + 0x20 and 0x100 + 0xFFFFFF10 both wrap to 0x10 in 32 bits; 0xFFFFFF68 + 0x98 wraps
// to 0; a view of 0x3F ends before e_lfanew at 0x3C is whole.
const CertificateCase kCases[] = {
    {"table_inside", 0x200, kPe, 0x100, 0x40, true},
    {"table_ending_at_the_end", 0x200, kPe, 0x1C0, 0x40, true},
    {"table_one_byte_past", 0x200, kPe, 0x1C0, 0x41, false},
    {"table_starting_at_the_end", 0x200, kPe, 0x200, 1, false},
    {"table_wholly_past", 0x200, kPe, 0x1000, 0x40, false},
    {"table_at_position_zero", 0x200, kPe, 0, 0x20, true},
    {"table_the_whole_view", 0x200, kPe, 0, 0x200, true},
    {"table_size_zero", 0x200, kPe, 0x100, 0, false},
    {"position_plus_size_wraps", 0x200, kPe, 0xFFFFFFF0, 0x20, false},
    {"size_wraps_to_inside", 0x200, kPe, 0x100, 0xFFFFFF10, false},
    {"huge_size", 0x200, kPe, 0x100, 0xFFFFFFFF, false},
    {"size_field_ending_at_the_end", kPe + 0xA0, kPe, 0x80, 0x10, true},
    {"size_field_one_byte_past", kPe + 0x9F, kPe, 0x80, 0x10, false},
    {"pe_offset_past_the_end", 0x200, 0x200, 0x100, 0x40, false},
    {"pe_signature_ending_at_the_end", 0x200, 0x1FC, 0x100, 0x40, false},
    {"pe_offset_near_4g", 0x200, 0xFFFFFFFC, 0x100, 0x40, false},
    {"pe_offset_wrapping_to_the_entry", 0x200, 0xFFFFFF68, 0x100, 0x40, false},
    {"pe_offset_all_bits", 0x200, 0xFFFFFFFF, 0x100, 0x40, false},
    {"lfanew_field_cut_short", 0x3F, kPe, 0, 0x10, false},
    {"only_the_signature", 2, kPe, 0, 0x10, false},
    {"one_byte", 1, kPe, 0, 0x10, false},
};

class CertificateDataTest : public ::testing::TestWithParam<CertificateCase> {};

TEST_P(CertificateDataTest, CopiesOnlyTablesInsideTheView)
{
    const CertificateCase& row = GetParam();
    const pe::Bytes bytes = Image(row);
    const std::unique_ptr<BYTE[]> view = View(bytes);

    // Preset so refused rows can show the size untouched.
    DWORD size = kUntouched;
    const std::unique_ptr<BYTE[]> table = GetCertificateData(view.get(), row.viewSize, size);
    if (!row.accepted) {
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(size, kUntouched);
        return;
    }
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(size, row.tableSize);
    // The copy is compared with the numbered bytes at the table's own position in the image.
    EXPECT_EQ(std::memcmp(table.get(), bytes.data() + row.tablePosition, size), 0);
}

INSTANTIATE_TEST_SUITE_P(DriverFiles, CertificateDataTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CertificateCase>& info) {
                             return info.param.name;
                         });

TEST(CertificateDataSignatures, RefusesWrongFileOrPeSignature)
{
    CertificateCase row{"valid", 0x200, kPe, 0x100, 0x40, true};
    const pe::Bytes valid = Image(row);
    struct {
        size_t offset;
        std::uint8_t value;
    } spoils[] = {{0, 'm'}, {1, 'z'}, {kPe, 'p'}, {kPe + 2, 1}, {kPe + 3, 1}};
    for (const auto& spoil : spoils) {
        pe::Bytes bytes = valid;
        bytes[spoil.offset] = spoil.value;
        const std::unique_ptr<BYTE[]> view = View(bytes);
        DWORD size = kUntouched;
        EXPECT_EQ(GetCertificateData(view.get(), row.viewSize, size), nullptr) << "byte " << spoil.offset;
        EXPECT_EQ(size, kUntouched);
    }
}

// The writer's own files: the table is found where the writer put it.
TEST(CertificateDataSignatures, FindsTheWritersTable)
{
    const pe::Bytes table = pe::CertificateTable(pe::AsciiBytes("Realtek Semiconductor Corp"));
    // The table must be found wherever the writer places it in an image of 0x3000 bytes, at the
    // size the writer gave it.
    const pe::Bytes bytes = pe::PeWriter().Certificate(table).TotalSize(0x3000).Build();
    const std::unique_ptr<BYTE[]> view = View(bytes);
    DWORD size = 0;
    const std::unique_ptr<BYTE[]> copy =
        GetCertificateData(view.get(), static_cast<DWORD>(bytes.size()), size);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(size, table.size());
    EXPECT_EQ(std::memcmp(copy.get(), table.data(), size), 0);
}

} // namespace
