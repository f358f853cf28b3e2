/*
 * Reads the fixed header of a dialog template into a TemplateHeader, decides from it whether the
 * class library must place the dialog, and works out a centred origin kept inside a work area.
 * ReadTemplateHeader tells the extended template from the classic one by its first two words and
 * then reads through a bounds-checked sub-reader. NeedsCentring and CentredOrigin only use values
 * the caller passes in.
 */
#include "DialogPlacement.h"

#include "ByteReader.h"

namespace afx_placement {

namespace {

// DLGTEMPLATEEX: dlgVer, signature, helpID, exStyle, style, cDlgItems, x, y, cx, cy.
constexpr size_t kExStyleOffset = 12;
// The x word follows dlgVer, signature, helpID, exStyle, style and cDlgItems: 2+2+4+4+4+2 = 18.
// kExStyleOffset, 2+2+4+4 = 12, is where style sits.
constexpr size_t kExXOffset = 18;
// DLGTEMPLATE: style, dwExtendedStyle, cdit, x, y, cx, cy.
constexpr size_t kStyleOffset = 0;
// style 4 + dwExtendedStyle 4 + cdit 2 = 10.
constexpr size_t kXOffset = 10;
// x and y, two 16-bit words.
constexpr size_t kPositionSize = 4;

// The high edge is applied first and the low edge second, so low wins. Example: start 900, length
// 300, range 0..1024 gives 724; with length 1200 the start becomes -176 and then 0.
int32_t Clamp(int32_t start, int32_t length, int32_t low, int32_t high)
{
    if (start + length > high) {
        start = high - length;
    }
    if (start < low) {
        start = low;
    }
    return start;
}

} // namespace

bool ReadTemplateHeader(const void* data, size_t size, TemplateHeader& header)
{
    const CByteReader bytes(data, size);
    const std::optional<uint16_t> version = bytes.Word(0);
    const std::optional<uint16_t> signature = bytes.Word(2);
    if (!version || !signature) {
        return false;
    }
    // A classic template begins with its 32-bit style, so only version 1 together with signature
    // 0xFFFF marks the extended form.
    const bool extended = *version == 1 && *signature == 0xFFFF;
    const size_t styleOffset = extended ? kExStyleOffset : kStyleOffset;
    const size_t xOffset = extended ? kExXOffset : kXOffset;
    // The whole fixed header up to the position first, then its fields.
    const std::optional<CByteReader> fixed = bytes.Sub(0, xOffset + kPositionSize);
    if (!fixed) {
        return false;
    }
    header.style = *fixed->Dword(styleOffset);
    header.x = static_cast<int16_t>(*fixed->Word(xOffset));
    header.y = static_cast<int16_t>(*fixed->Word(xOffset + 2));
    return true;
}

bool NeedsCentring(const TemplateHeader& header)
{
    const uint32_t placingStyles = kDsAbsAlign | kDsCenter | kDsCenterMouse;
    // A template at 0,0 that has DS_CENTER set is still left to the platform.
    return header.x == 0 && header.y == 0 && (header.style & placingStyles) == 0;
}

Origin CentredOrigin(const Box& window, const Box& area, const Box& workArea)
{
    const int32_t width = window.right - window.left;
    const int32_t height = window.bottom - window.top;
    // Example: an area spanning 0..1000 and a window 400 wide give x = 300.
    const int32_t x = area.left + ((area.right - area.left) - width) / 2;
    const int32_t y = area.top + ((area.bottom - area.top) - height) / 2;
    return {Clamp(x, width, workArea.left, workArea.right), Clamp(y, height, workArea.top, workArea.bottom)};
}

} // namespace afx_placement
