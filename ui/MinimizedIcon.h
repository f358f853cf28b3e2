// Where the minimised dialog draws its icon: centred in the client area, rounding up.
// Free of Windows headers so that the host tests can check it.
#pragma once

#include <cstdint>

struct IconOrigin {
    int32_t x;
    int32_t y;
};

// Signed 32-bit arithmetic, the division truncating toward zero: a client area smaller
// than the icon gives a negative origin.
constexpr IconOrigin MinimizedIconOrigin(int32_t clientWidth, int32_t clientHeight, int32_t iconWidth,
                                         int32_t iconHeight)
{
    return {(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}
