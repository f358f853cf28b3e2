/*
 * Tests CByteReader's bounds over the eight bytes of kBytes: little-endian Word and Dword reads,
 * Sub ranges, Tail, and readers with no bytes. Each table row gives an offset or range and the
 * result expected, including ends whose sum would wrap 32 or 64 bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "ByteReader.h"

namespace {

// Read little-endian, so Word(0) is 0x5A4D and Dword(4) is 0x80000003.
const std::uint8_t kBytes[] = {0x4D, 0x5A, 0x90, 0x00, 0x03, 0x00, 0x00, 0x80};

struct ReadCase {
    const char* what;
    std::uint64_t offset;
    unsigned width; // 2 or 4
    std::optional<std::uint32_t> expected;
};

TEST(ByteReaderTest, ReadsInsideAndRefusesPastTheEnd)
{
    const CByteReader reader(kBytes, sizeof(kBytes));
    const ReadCase cases[] = {
        {"word at the start", 0, 2, 0x5A4D},
        {"word at an odd offset", 1, 2, 0x905A},
        {"dword, little-endian", 3, 4, 0x00000300},
        {"word ending exactly at the end", 6, 2, 0x8000},
        {"dword ending exactly at the end", 4, 4, 0x80000003},
        {"word one byte past the end", 7, 2, std::nullopt},
        {"dword one byte past the end", 5, 4, std::nullopt},
        {"word at the end", 8, 2, std::nullopt},
        {"dword whose end wraps 32 bits", 0xFFFFFFFE, 4, std::nullopt},
        {"word whose end wraps 64 bits", UINT64_MAX, 2, std::nullopt},
    };
    for (const ReadCase& c : cases) {
        // Word's result is converted to the 32-bit optional so both widths share one expected
        // column.
        const std::optional<std::uint32_t> value =
            c.width == 2 ? std::optional<std::uint32_t>(reader.Word(c.offset)) : reader.Dword(c.offset);
        EXPECT_EQ(value, c.expected) << c.what;
    }
}

struct SubCase {
    std::uint64_t offset;
    std::uint64_t length;
    bool accepted;
};

TEST(ByteReaderTest, SubRangesLieWhollyInside)
{
    const CByteReader reader(kBytes, sizeof(kBytes));
    // A zero-length range at offset 8 is accepted as an empty range at the end, while offset 9 is
    // refused even with length 0.
    const SubCase cases[] = {
        {0, 8, true},           {2, 6, true},           {8, 0, true}, // ending exactly at the end
        {2, 7, false},          {9, 0, false},                        // one byte past
        {4, 0xFFFFFFFE, false},                                       // offset + length wraps 32 bits
        {0xFFFFFFFC, 8, false}, {1, UINT64_MAX, false},               // ... and 64 bits
    };
    for (const SubCase& c : cases) {
        const std::optional<CByteReader> sub = reader.Sub(c.offset, c.length);
        EXPECT_EQ(sub.has_value(), c.accepted) << c.offset << "+" << c.length;
        // An accepted range has exactly the length asked for.
        EXPECT_EQ(sub.has_value() ? sub->Size() : 0, c.accepted ? c.length : 0);
    }
}

TEST(ByteReaderTest, ReadsOfASubRangeStopAtItsEnd)
{
    const CByteReader reader(kBytes, sizeof(kBytes));
    // Covers parent bytes 2 to 5: 0x90, 0x00, 0x03, 0x00.
    const std::optional<CByteReader> sub = reader.Sub(2, 4);
    ASSERT_TRUE(sub.has_value());
    EXPECT_EQ(sub->Word(0), std::uint16_t{0x0090});
    EXPECT_EQ(sub->Word(2), std::uint16_t{0x0003});
    EXPECT_EQ(sub->Dword(0), std::uint32_t{0x00030090});
    // The parent holds these bytes, the sub-range does not.
    EXPECT_EQ(sub->Word(3), std::nullopt);
    EXPECT_EQ(sub->Dword(1), std::nullopt);
    EXPECT_FALSE(sub->Sub(1, 4).has_value());

    // Tail(3) keeps the last byte of the sub-range, which is kBytes[5], so Bytes() points into the
    // parent.
    const std::optional<CByteReader> tail = sub->Tail(3);
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(tail->Size(), 1u);
    EXPECT_EQ(tail->Bytes(), kBytes + 5);
    EXPECT_EQ(sub->Tail(4)->Size(), 0u);
    EXPECT_FALSE(sub->Tail(5).has_value());
}

TEST(ByteReaderTest, NoBytesGiveNoReads)
{
    // A null pointer with a size of 16 is treated as having no bytes at all.
    for (const CByteReader& reader : {CByteReader(), CByteReader(nullptr, 16)}) {
        EXPECT_EQ(reader.Size(), 0u);
        EXPECT_EQ(reader.Word(0), std::nullopt);
        EXPECT_EQ(reader.Dword(0), std::nullopt);
        EXPECT_FALSE(reader.Sub(0, 1).has_value());
        // An empty range at offset 0 is still accepted.
        EXPECT_TRUE(reader.Sub(0, 0).has_value());
    }
}

} // namespace
