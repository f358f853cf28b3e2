// Expansion of %NAME% references from the process environment. Values are often host
// paths, so their bytes that are not UTF-8 come back escaped, as names do.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "ModelCore.h"
#include "HostName.h"
#include "NameCompare.h"
#include "Utf8.h"

extern char** environ;

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;

namespace {

// Variable names match without regard to case, as in the Windows environment: the exact
// name first, then the first variable that equals it with ASCII case folded.
std::optional<std::u16string> LookUpVariable(const std::u16string& name)
{
    if (name.empty())
        return std::nullopt;
    const std::optional<std::string> utf8 = ToUtf8Strict(name.c_str());
    if (!utf8 || utf8->find('=') != std::string::npos)
        return std::nullopt;
    if (const char* value = std::getenv(utf8->c_str()))
        return FromUtf8Escaped(value);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals != nullptr &&
            EqualNoCaseAscii(*entry, static_cast<size_t>(equals - *entry), utf8->data(), utf8->size()))
            return FromUtf8Escaped(equals + 1);
    }
    return std::nullopt;
}

// A reference to an unknown variable stays as written, both percent signs included, and the
// scan goes on after it; a "%" with no closing one stays as it is.
std::u16string Expand(const WCHAR* source)
{
    std::u16string out;
    const std::u16string text = source;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find(u'%', i);
        const size_t close = open == std::u16string::npos ? open : text.find(u'%', open + 1);
        if (close == std::u16string::npos) {
            out.append(text, i, std::u16string::npos);
            break;
        }
        out.append(text, i, open - i);
        if (std::optional<std::u16string> value = LookUpVariable(text.substr(open + 1, close - open - 1)))
            out += *value;
        else
            out.append(text, open, close - open + 1);
        i = close + 1;
    }
    return out;
}

} // namespace

extern "C" {

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size)
{
    CallRecorder call(CallId::ExpandEnvironmentStringsW, source, destination, size);
    if (call.Injected())
        return call.Fail(static_cast<DWORD>(0), ERROR_NOT_ENOUGH_MEMORY);
    if (source == nullptr || (destination == nullptr && size != 0))
        return call.Fail(static_cast<DWORD>(0), ERROR_INVALID_PARAMETER);

    const std::u16string expanded = Expand(source);
    const size_t needed = expanded.size() + 1;
    if (needed > 0xFFFFFFFFu)
        return call.Fail(static_cast<DWORD>(0), ERROR_NOT_ENOUGH_MEMORY);
    // Too small a buffer gets what fits, still zero-terminated inside size; the caller
    // tells it from a whole expansion by the result being larger than size.
    if (size != 0) {
        const size_t copied = needed <= size ? expanded.size() : size - 1;
        std::memcpy(destination, expanded.data(), copied * sizeof(WCHAR));
        destination[copied] = 0;
    }
    return call.Return(static_cast<DWORD>(needed));
}
}
