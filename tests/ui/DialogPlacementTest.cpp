#include "DialogPlacement.h"

#include <gtest/gtest.h>

#include <vector>

using namespace afx_placement;

namespace {

void Put16(std::vector<unsigned char>& bytes, uint16_t value)
{
    bytes.push_back(static_cast<unsigned char>(value));
    bytes.push_back(static_cast<unsigned char>(value >> 8));
}

void Put32(std::vector<unsigned char>& bytes, uint32_t value)
{
    Put16(bytes, static_cast<uint16_t>(value));
    Put16(bytes, static_cast<uint16_t>(value >> 16));
}

// The fixed header of a DLGTEMPLATEEX, up to and including cy.
std::vector<unsigned char> ExtendedHeader(uint32_t style, int16_t x, int16_t y)
{
    std::vector<unsigned char> bytes;
    Put16(bytes, 1);
    Put16(bytes, 0xFFFF);
    Put32(bytes, 0x1234);     // helpID
    Put32(bytes, 0x00040000); // exStyle, WS_EX_APPWINDOW
    Put32(bytes, style);
    Put16(bytes, 5); // cDlgItems
    Put16(bytes, static_cast<uint16_t>(x));
    Put16(bytes, static_cast<uint16_t>(y));
    Put16(bytes, 243);
    Put16(bytes, 179);
    return bytes;
}

// The fixed header of a classic DLGTEMPLATE, up to and including cy.
std::vector<unsigned char> ClassicHeader(uint32_t style, int16_t x, int16_t y)
{
    std::vector<unsigned char> bytes;
    Put32(bytes, style);
    Put32(bytes, 0); // dwExtendedStyle
    Put16(bytes, 3); // cdit
    Put16(bytes, static_cast<uint16_t>(x));
    Put16(bytes, static_cast<uint16_t>(y));
    Put16(bytes, 199);
    Put16(bytes, 69);
    return bytes;
}

TEST(ReadTemplateHeader, ReadsStyleAndPositionOfBothLayouts)
{
    TemplateHeader header = {};
    const auto extended = ExtendedHeader(0x90C800C8, -7, 300);
    ASSERT_TRUE(ReadTemplateHeader(extended.data(), extended.size(), header));
    EXPECT_EQ(header.style, 0x90C800C8u);
    EXPECT_EQ(header.x, -7);
    EXPECT_EQ(header.y, 300);

    const auto classic = ClassicHeader(0x80C80841, 12, 0);
    ASSERT_TRUE(ReadTemplateHeader(classic.data(), classic.size(), header));
    EXPECT_EQ(header.style, 0x80C80841u);
    EXPECT_EQ(header.x, 12);
    EXPECT_EQ(header.y, 0);
}

TEST(ReadTemplateHeader, RefusesDataThatEndsInsideThePosition)
{
    TemplateHeader header = {};
    const auto extended = ExtendedHeader(0, 0, 0);
    // Position ends at byte 22 of an extended header, byte 14 of a classic one.
    EXPECT_TRUE(ReadTemplateHeader(extended.data(), 22, header));
    EXPECT_FALSE(ReadTemplateHeader(extended.data(), 21, header));
    const auto classic = ClassicHeader(0, 0, 0);
    EXPECT_TRUE(ReadTemplateHeader(classic.data(), 14, header));
    EXPECT_FALSE(ReadTemplateHeader(classic.data(), 13, header));
    EXPECT_FALSE(ReadTemplateHeader(extended.data(), 3, header));
    EXPECT_FALSE(ReadTemplateHeader(nullptr, 64, header));
}

TEST(NeedsCentring, OnlyWithoutPositionAndPlacingStyle)
{
    const uint32_t mainStyle = 0x90C800C8; // popup, caption, system menu, modal frame, font
    EXPECT_TRUE(NeedsCentring({mainStyle, 0, 0}));
    EXPECT_FALSE(NeedsCentring({mainStyle | kDsCenter, 0, 0}));
    EXPECT_FALSE(NeedsCentring({mainStyle | kDsCenterMouse, 0, 0}));
    EXPECT_FALSE(NeedsCentring({mainStyle | kDsAbsAlign, 0, 0}));
    EXPECT_FALSE(NeedsCentring({mainStyle, 1, 0}));
    EXPECT_FALSE(NeedsCentring({mainStyle, 0, -1}));
}

TEST(CentredOrigin, CentresOverTheArea)
{
    const Box workArea = {0, 0, 1024, 738};
    // A 431 x 338 dialog over the work area: the odd spare pixel stays on the right.
    const Origin origin = CentredOrigin({0, 0, 431, 338}, workArea, workArea);
    EXPECT_EQ(origin.x, 296);
    EXPECT_EQ(origin.y, 200);
    // Over an owner, wherever the window starts.
    const Origin overOwner = CentredOrigin({500, 500, 854, 646}, {296, 215, 727, 553}, workArea);
    EXPECT_EQ(overOwner.x, 334);
    EXPECT_EQ(overOwner.y, 311);
}

TEST(CentredOrigin, TruncatesTowardZeroWhenLargerThanTheArea)
{
    // (100 - 151) / 2 is -25, not -26.
    const Origin origin = CentredOrigin({0, 0, 151, 151}, {100, 100, 200, 200}, {0, 0, 1024, 768});
    EXPECT_EQ(origin.x, 75);
    EXPECT_EQ(origin.y, 75);
}

TEST(CentredOrigin, StaysInsideTheWorkArea)
{
    const Box workArea = {0, 0, 800, 600};
    // Owner near the bottom-right corner: pulled back in.
    const Origin farSide = CentredOrigin({0, 0, 200, 100}, {700, 550, 800, 600}, workArea);
    EXPECT_EQ(farSide.x, 600);
    EXPECT_EQ(farSide.y, 500);
    // Owner partly off the top-left: pushed in.
    const Origin nearSide = CentredOrigin({0, 0, 200, 100}, {-300, -200, -100, -100}, workArea);
    EXPECT_EQ(nearSide.x, 0);
    EXPECT_EQ(nearSide.y, 0);
    // Larger than the work area: the top-left corner stays visible.
    const Origin tooBig = CentredOrigin({0, 0, 1000, 700}, workArea, workArea);
    EXPECT_EQ(tooBig.x, 0);
    EXPECT_EQ(tooBig.y, 0);
    // A work area that does not start at the origin (taskbar on the left or top).
    const Origin offset = CentredOrigin({0, 0, 200, 100}, {-500, -500, -400, -400}, {60, 30, 860, 630});
    EXPECT_EQ(offset.x, 60);
    EXPECT_EQ(offset.y, 30);
}

} // namespace
