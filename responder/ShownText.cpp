#include "ShownText.h"
#include "HostName.h"
#include "Utf8.h"

#include <optional>

namespace {

bool IsControl(WCHAR unit)
{
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

} // namespace

WString EscapeControls(const WString& text)
{
    static const char hex[] = "0123456789abcdef";
    WString shown;
    shown.reserve(text.size());
    for (const WCHAR unit : text) {
        if (!IsControl(unit)) {
            shown += unit;
            continue;
        }
        shown += TEXT("\\x");
        shown += static_cast<WCHAR>(hex[unit >> 4]);
        shown += static_cast<WCHAR>(hex[unit & 0xF]);
    }
    return shown;
}

std::string ShownBytes(const WString& text)
{
    std::optional<std::string> bytes = ToUtf8Escaped(text);
    return bytes ? std::move(*bytes) : ToUtf8(text);
}
