// The project's one 16-bit text type. Below the Win32 subset: it needs only the basic types.
#pragma once

#include <windef.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

// UTF-16 on every build: WCHAR is wchar_t on Windows and char16_t on the host.
using WString = std::basic_string<WCHAR>;
using WStringView = std::basic_string_view<WCHAR>;

// Units appended to a text of another width, unit for unit (ASCII, where it narrows), with no
// string made between as the standard append makes.
template <class Text, class Unit> void AppendUnits(Text& text, const Unit* first, const Unit* last)
{
    const size_t count = static_cast<size_t>(last - first);
    if constexpr (std::is_same_v<typename Text::value_type, Unit>) {
        text.append(first, count);
    } else {
        const size_t at = text.size();
        text.resize(at + count);
        std::copy(first, last, text.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

inline bool IsAscii(const WString& text)
{
    return std::all_of(text.begin(), text.end(), [](WCHAR unit) { return unit < 0x80; });
}
