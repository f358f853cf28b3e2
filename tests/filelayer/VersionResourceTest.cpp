// The version parser on byte buffers: what it finds, and what it refuses without a fault.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "PeWriter.h"
#include "VersionResource.h"

using namespace pe;
using winmodel::detail::FindVersionResource;
using winmodel::detail::QueryVersionValue;
using winmodel::detail::VersionSearch;
using winmodel::detail::VersionValue;

namespace {

// Where a block lies in the image: the parser must point at exactly these bytes.
bool HoldsAt(const Bytes& image, const winmodel::detail::VersionResourceLocation& found, const Bytes& block)
{
    return found.result == VersionSearch::Found && found.size == block.size() &&
           std::memcmp(image.data() + found.offset, block.data(), block.size()) == 0;
}

// Version blocks with one table per translation, each holding its LegalCopyright.
Bytes CopyrightBlock(const std::vector<std::pair<Translation, std::u16string>>& copyrights)
{
    return BuildVersionBlock(CopyrightVersion(copyrights));
}

class FindVersionResourceTest : public ::testing::TestWithParam<Format> {};

TEST_P(FindVersionResourceTest, FindsTheBlockInPe32AndPe32Plus)
{
    const Bytes block = CopyrightBlock({{{0x0804, 0x04b0}, u"© Microsoft Corporation"}});
    const Bytes image =
        Image(ResourceSection({{3, 1, 0, Bytes(40, 0xCC)}, {16, 1, 0x0804, block}}), GetParam());
    EXPECT_TRUE(HoldsAt(image, FindVersionResource(image.data(), image.size()), block));
}

INSTANTIATE_TEST_SUITE_P(Magic, FindVersionResourceTest, ::testing::Values(Format::Pe32, Format::Pe32Plus));

TEST(FindVersionResource, TakesTheFirstLanguageOfVersionInfoOne)
{
    const Bytes first = CopyrightBlock({{{0x0409, 0x04b0}, u"first"}});
    const Bytes second = CopyrightBlock({{{0x0804, 0x04b0}, u"second"}});
    const Bytes image = Image(ResourceSection({{16, 1, 0x0804, first}, {16, 1, 0x0409, second}}));
    EXPECT_TRUE(HoldsAt(image, FindVersionResource(image.data(), image.size()), first));

    const Bytes otherName = Image(ResourceSection({{16, 2, 0x0409, first}}));
    EXPECT_EQ(FindVersionResource(otherName.data(), otherName.size()).result, VersionSearch::NoVersionName);
}

// Images named after what is wrong with them.
struct Spoiled {
    const char* name;
    void (*spoil)(Bytes& image);
    VersionSearch expected;
};

const Bytes& Valid()
{
    static const Bytes image =
        PeWriter().Version(CopyrightVersion({{{0x0804, 0x04b0}, u"Microsoft"}})).Build();
    return image;
}

const Spoiled kSpoiled[] = {
    {"NoMz", [](Bytes& i) { i[0] = 'X'; }, VersionSearch::NotPortableExecutable},
    {"PeOffsetPastEnd", [](Bytes& i) { Put32(i, kDosPeOffsetField, 0xFFFFFFF0); },
     VersionSearch::NotPortableExecutable},
    {"NoPeSignature", [](Bytes& i) { i[kPeSignatureOffset + 1] = 'X'; },
     VersionSearch::NotPortableExecutable},
    {"UnknownMagic", [](Bytes& i) { Put16(i, kOptionalHeaderOffset, 0x107); },
     VersionSearch::NotPortableExecutable},
    {"OptionalHeaderPastEnd", [](Bytes& i) { Put16(i, kOptionalHeaderSizeField, 0xFFFF); },
     VersionSearch::NotPortableExecutable},
    {"TwoDataDirectories", [](Bytes& i) { Put32(i, kDirectoryCountField32, 2); }, VersionSearch::NoResources},
    {"NoResourceDirectory", [](Bytes& i) { Put32(i, kResourceEntryOffset, 0); }, VersionSearch::NoResources},
    {"ResourcesInNoSection", [](Bytes& i) { Put32(i, kResourceEntryOffset, 0x9000); },
     VersionSearch::NoResources},
    {"SectionDataPastEnd",
     [](Bytes& i) { Put32(i, kSectionTableOffset32 + kSectionRawPointerField, 0x7FFFFFF0); },
     VersionSearch::NoResources},
    {"NoVersionType", [](Bytes& i) { Put32(i, kRsrcOffset + kFirstEntryIdField, 3); },
     VersionSearch::NoVersionType},
    {"TooManyEntriesForTheSection", [](Bytes& i) { Put16(i, kRsrcOffset + kDirectoryIdCountField, 0xFFFF); },
     VersionSearch::BadResourceData},
    // The root's entry leads to the type directory's own offset taken as a data entry.
    {"TypeEntryIsData",
     [](Bytes& i) {
         Put32(i, kRsrcOffset + kFirstEntryTargetField, kDirectoryHeaderSize + kDirectoryEntrySize);
     },
     VersionSearch::BadResourceData},
    // The type directory points back at the root: the walk still ends after three levels.
    {"SelfReferencingDirectory",
     [](Bytes& i) { Put32(i, kRsrcOffset + kFirstEntryTargetField, kSubdirectoryBit); },
     VersionSearch::NoVersionName},
    {"DataPastEnd",
     [](Bytes& i) { Put32(i, kRsrcOffset + kSingleResourceDataEntry + kDataEntrySizeField, 0x10000); },
     VersionSearch::BadResourceData},
    {"DataInNoSection", [](Bytes& i) { Put32(i, kRsrcOffset + kSingleResourceDataEntry, 0x20); },
     VersionSearch::BadResourceData},
};

class SpoiledImageTest : public ::testing::TestWithParam<Spoiled> {};

TEST_P(SpoiledImageTest, IsRefusedWithItsReason)
{
    Bytes image = Valid();
    GetParam().spoil(image);
    EXPECT_EQ(FindVersionResource(image.data(), image.size()).result, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Images, SpoiledImageTest, ::testing::ValuesIn(kSpoiled),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindVersionResource, ALoopThroughTheRootAtEveryLevelEndsRefused)
{
    // Types 1 and 16, both pointing at the root: type 16 leads to the root, where name 1
    // leads to the root again, whose first entry is no language's data.
    Bytes section(kDirectoryHeaderSize + 2 * kDirectoryEntrySize, 0);
    Put16(section, kDirectoryIdCountField, 2);
    Put32(section, kFirstEntryIdField, 1);
    Put32(section, kFirstEntryTargetField, kSubdirectoryBit);
    Put32(section, kFirstEntryIdField + kDirectoryEntrySize, kRtVersion);
    Put32(section, kFirstEntryTargetField + kDirectoryEntrySize, kSubdirectoryBit);
    const Bytes image = Image(section);
    EXPECT_EQ(FindVersionResource(image.data(), image.size()).result, VersionSearch::BadResourceData);
}

// Every prefix of a good image, in a buffer of exactly that size: the sanitizer sees any
// read past the end, and the block is found only once all of it is there.
TEST(FindVersionResource, EveryTruncationIsAnsweredWithoutAFault)
{
    const Bytes& image = Valid();
    const auto whole = FindVersionResource(image.data(), image.size());
    ASSERT_EQ(whole.result, VersionSearch::Found);
    for (size_t size = 0; size <= image.size(); ++size) {
        auto copy = std::make_unique<BYTE[]>(size);
        std::copy_n(image.begin(), size, copy.get());
        const auto found = FindVersionResource(copy.get(), size);
        EXPECT_EQ(found.result == VersionSearch::Found, size >= whole.offset + whole.size) << size;
    }
}

class QueryVersionValueTest : public ::testing::Test {
protected:
    const Bytes block = CopyrightBlock({{{0x0804, 0x04b0}, u"(C) Microsoft"}, {{0x0409, 0x04b0}, u"other"}});

    bool Query(const char16_t* key, VersionValue& value) const
    {
        return QueryVersionValue(block.data(), block.size(), key, value);
    }
};

TEST_F(QueryVersionValueTest, GivesTranslationsInBytesAndTextInCharacters)
{
    VersionValue value;
    ASSERT_TRUE(Query(u"\\VarFileInfo\\Translation", value));
    ASSERT_EQ(value.length, 8u);
    EXPECT_EQ(value.data[0] | value.data[1] << 8, 0x0804);
    EXPECT_EQ(value.data[6] | value.data[7] << 8, 0x04b0);

    ASSERT_TRUE(Query(u"\\StringFileInfo\\080404b0\\LegalCopyright", value));
    EXPECT_EQ(value.length, 14u); // 13 characters and the zero, as stored
    std::u16string text(value.length, 0);
    std::memcpy(text.data(), value.data, 2 * value.length);
    EXPECT_EQ(text, std::u16string(u"(C) Microsoft", 14));

    ASSERT_TRUE(Query(u"\\", value));
    EXPECT_EQ(value.length, 52u);
    EXPECT_EQ(value.data[0] | value.data[1] << 8 | value.data[2] << 16 | value.data[3] << 24, 0xFEEF04BD);
}

TEST_F(QueryVersionValueTest, MatchesWholeKeysWithoutRegardToCase)
{
    VersionValue value;
    EXPECT_TRUE(Query(u"\\stringfileinfo\\080404B0\\LEGALCOPYRIGHT", value));
    EXPECT_TRUE(Query(u"\\StringFileInfo\\040904b0\\LegalCopyright", value));
    EXPECT_EQ(value.length, 6u);
    EXPECT_FALSE(Query(u"\\StringFileInfo\\080404b0\\LegalCopy", value));
    EXPECT_FALSE(Query(u"\\StringFileInfo\\080404b0\\LegalCopyrightX", value));
    EXPECT_FALSE(Query(u"\\StringFileInfo\\000004b0\\LegalCopyright", value));
    EXPECT_FALSE(Query(u"\\VarFileInfo\\Translation\\More", value));
}

TEST(QueryVersionValue, AValueLongerThanItsNodeIsCutToTheNode)
{
    // 400 characters claimed; the node holds four.
    const Bytes copyright = VersionNode(u"LegalCopyright", kTextNode, TextValue(u"abc"), 400, {});
    const Bytes table = VersionNode(u"t", kTextNode, {}, 0, {copyright});
    const Bytes block = VersionNode(u"VS_VERSION_INFO", kBinaryNode, {}, 0,
                                    {VersionNode(u"StringFileInfo", kTextNode, {}, 0, {table})});
    VersionValue value;
    ASSERT_TRUE(QueryVersionValue(block.data(), block.size(), u"\\StringFileInfo\\t\\LegalCopyright", value));
    EXPECT_EQ(value.length, 4u);
    EXPECT_LE(value.data + 2 * value.length, block.data() + block.size());
}

TEST(QueryVersionValue, ANodeThatRunsPastItsParentIsNotFollowed)
{
    Bytes block = CopyrightBlock({{{0x0804, 0x04b0}, u"Microsoft"}});
    VersionValue value;
    ASSERT_TRUE(QueryVersionValue(block.data(), block.size(), u"\\VarFileInfo\\Translation", value));
    // The root claims more bytes than the block has.
    Put16(block, 0, static_cast<std::uint16_t>(block.size() + 4));
    EXPECT_FALSE(QueryVersionValue(block.data(), block.size(), u"\\VarFileInfo\\Translation", value));
}

// Every prefix of a block, in a buffer of exactly that size and with the root's length cut
// to it as GetFileVersionInfoW does: values are found only while their nodes are whole.
TEST(QueryVersionValue, EveryTruncationIsAnsweredWithoutAFault)
{
    const Bytes block = CopyrightBlock({{{0x0804, 0x04b0}, u"Microsoft"}});
    for (size_t size = 0; size <= block.size(); ++size) {
        Bytes cut(block.begin(), block.begin() + static_cast<long>(size));
        if (size >= 2)
            Put16(cut, 0, static_cast<std::uint16_t>(size));
        auto copy = std::make_unique<BYTE[]>(size);
        std::copy(cut.begin(), cut.end(), copy.get());
        VersionValue value;
        // VarFileInfo is the last node, so its translation is whole only in the whole block.
        EXPECT_EQ(QueryVersionValue(copy.get(), size, u"\\VarFileInfo\\Translation", value),
                  size == block.size())
            << size;
        if (QueryVersionValue(copy.get(), size, u"\\StringFileInfo\\080404b0\\LegalCopyright", value)) {
            EXPECT_LE(value.data + 2 * value.length, copy.get() + size) << size;
        }
    }
}

} // namespace
