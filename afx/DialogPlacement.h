// Where a dialog opens: read from its template and worked out against the window it is
// centred over. Pure arithmetic, free of Windows headers, so that it is checked on the host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace afx_placement {

// Dialog styles that position the dialog by themselves.
constexpr uint32_t kDsAbsAlign = 0x01;
constexpr uint32_t kDsCenter = 0x0800;
constexpr uint32_t kDsCenterMouse = 0x1000;

struct TemplateHeader {
    uint32_t style;
    int16_t x;
    int16_t y;
};

struct Box {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct Origin {
    int32_t x;
    int32_t y;
};

// Reads style and position from a DLGTEMPLATE or DLGTEMPLATEEX; false when the data is too
// short for the header it starts with.
bool ReadTemplateHeader(const void* data, size_t size, TemplateHeader& header);

// True when the template leaves the placement to the class library: no position of its own
// and none of the styles that place it.
bool NeedsCentring(const TemplateHeader& header);

// The top-left corner that centres window over area, moved into workArea where it would
// stick out (the left and top edges win when the window is larger than the work area).
Origin CentredOrigin(const Box& window, const Box& area, const Box& workArea);

} // namespace afx_placement
