#include "ShownText.h"

#include "HostName.h"
#include "Utf8.h"

#include <algorithm>
#include <optional>
#include <utility>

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

namespace {

constexpr WCHAR kByteEscapeBase = 0xDC00;
constexpr WCHAR kNameBackslash = kByteEscapeBase + '\\';

int HexValue(WCHAR unit)
{
    if (unit >= '0' && unit <= '9')
        return unit - '0';
    if (unit >= 'a' && unit <= 'f')
        return unit - 'a' + 10;
    if (unit >= 'A' && unit <= 'F')
        return unit - 'A' + 10;
    return -1;
}

// The unit that an escape at text[at] (a backslash) stands for, and its length.
std::optional<std::pair<WCHAR, size_t>> EscapeAt(const WString& text, size_t at)
{
    const auto hexPair = [&](size_t from) -> int {
        if (from + 2 > text.size() || HexValue(text[from]) < 0 || HexValue(text[from + 1]) < 0)
            return -1;
        return HexValue(text[from]) * 16 + HexValue(text[from + 1]);
    };
    if (at + 1 >= text.size())
        return std::nullopt;
    if (text[at + 1] == 'x') {
        const int byte = hexPair(at + 2);
        if (byte < 0)
            return std::nullopt;
        const WCHAR unit =
            byte >= 0x80 ? static_cast<WCHAR>(kByteEscapeBase + byte) : static_cast<WCHAR>(byte);
        return std::make_pair(unit, size_t{4});
    }
    if (text[at + 1] == 'u' && at + 3 < text.size() && text[at + 2] == '0' && text[at + 3] == '0') {
        const int code = hexPair(at + 4);
        if (code < 0x80 || code > 0x9F)
            return std::nullopt;
        return std::make_pair(static_cast<WCHAR>(code), size_t{6});
    }
    return std::nullopt;
}

template <class Text> void AppendHex(Text& out, const char* prefix, unsigned value)
{
    using Unit = typename Text::value_type;
    static const char hex[] = "0123456789abcdef";
    for (const char* c = prefix; *c != 0; ++c)
        out += static_cast<Unit>(*c);
    out += static_cast<Unit>(hex[(value >> 4) & 0xF]);
    out += static_cast<Unit>(hex[value & 0xF]);
}

// Printable ASCII but the backslash: a unit that is never escaped.
bool IsPlain(WCHAR unit)
{
    return unit >= 0x20 && unit < 0x7F && unit != '\\';
}

// How much of name, from its start, is plain: most names, whole.
size_t PlainLength(const WString& name)
{
    size_t length = 0;
    while (length < name.size() && IsPlain(name[length]))
        ++length;
    return length;
}

// The name escaped from its unit from on, appended to shown: a WString, or bytes where the
// name is ASCII (and so are its escapes).
template <class Text> void AppendEscapedFrom(Text& shown, const WString& name, size_t from, bool bytesToo)
{
    using Unit = typename Text::value_type;
    for (size_t i = from; i < name.size(); ++i) {
        const WCHAR unit = name[i];
        if (unit < 0x20 || unit == 0x7F)
            AppendHex(shown, "\\x", unit);
        else if (unit >= 0x80 && unit <= 0x9F)
            AppendHex(shown, "\\u00", unit);
        else if (bytesToo && unit >= kByteEscapeBase + 0x80 && unit <= kByteEscapeBase + 0xFF)
            AppendHex(shown, "\\x", unit - kByteEscapeBase);
        else if (unit == kNameBackslash || (unit == '\\' && EscapeAt(name, i)))
            AppendHex(shown, "\\x", '\\');
        else
            shown += static_cast<Unit>(unit);
    }
}

// The whole name escaped: its plain start at once, then unit by unit.
void AppendEscaped(WString& shown, const WString& name, bool bytesToo)
{
    const size_t plain = PlainLength(name);
    shown.append(name, 0, plain);
    AppendEscapedFrom(shown, name, plain, bytesToo);
}

// The plain start of name appended to bytes, a byte a unit; its length.
size_t AppendPlainBytes(std::string& bytes, const WString& name)
{
    const size_t plain = PlainLength(name);
    AppendUnits(bytes, name.data(), name.data() + plain);
    return plain;
}

WString Escaped(const WString& name, bool bytesToo)
{
    WString shown;
    shown.reserve(name.size());
    AppendEscaped(shown, name, bytesToo);
    return shown;
}

} // namespace

WString EscapeName(const WString& name)
{
    return Escaped(name, false);
}

void AppendEscapedName(WString& shown, const WString& name)
{
    AppendEscaped(shown, name, false);
}

void AppendEscapedNameBytes(std::string& bytes, const WString& name, WString& room)
{
    const size_t plain = AppendPlainBytes(bytes, name);
    if (plain == name.size())
        return;
    if (IsAscii(name)) {
        AppendEscapedFrom(bytes, name, plain, false);
        return;
    }
    // The plain start is ASCII: the bytes of the rest follow its own.
    room.clear();
    AppendEscapedFrom(room, name, plain, false);
    AppendShownBytes(bytes, room);
}

WString EscapeNameAsText(const WString& name)
{
    return Escaped(name, true);
}

WString UnescapeName(const WString& shown)
{
    WString name;
    name.reserve(shown.size());
    for (size_t i = 0; i < shown.size();) {
        const std::optional<std::pair<WCHAR, size_t>> escape =
            shown[i] == '\\' ? EscapeAt(shown, i) : std::nullopt;
        if (escape) {
            name += escape->first;
            i += escape->second;
        } else {
            name += shown[i++];
        }
    }
    return name;
}

std::string ShownBytes(const WString& text)
{
    std::optional<std::string> bytes = ToUtf8Escaped(text);
    return bytes ? std::move(*bytes) : ToUtf8(text);
}

void AppendShownBytes(std::string& bytes, const WString& text)
{
    // ASCII text holds no escape: its bytes are its units.
    if (IsAscii(text))
        AppendUnits(bytes, text.data(), text.data() + text.size());
    else
        bytes += ShownBytes(text);
}
