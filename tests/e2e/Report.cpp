/*
 * Turns wide texts into UTF-8 lines on stdout and keeps CReport's tally of failures. Every check
 * goes through Expect, which prints an "ok" or "FAIL" line and counts failures. ExpectText adds
 * the expected and actual texts, with line ends made visible. Section prints the elapsed time and
 * replaces the section's watch.
 */
#include "Report.h"

#include <cstdio>

namespace {
// Far more than any section takes: a section's own waits time out long before.
const DWORD kSectionTimeoutMs = 120000;
} // namespace

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    // The first call only measures. Because the length is given explicitly, size counts no
    // terminator and the string holds exactly the converted bytes.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], size, nullptr,
                        nullptr);
    return utf8;
}

std::wstring Visible(const std::wstring& text)
{
    std::wstring shown;
    for (wchar_t unit : text) {
        if (unit == L'\r')
            shown += L"\\r";
        else if (unit == L'\n')
            shown += L"\\n";
        else
            shown += unit;
    }
    return shown;
}

void PrintLine(const std::string& utf8)
{
    // The Unix side reads a pipe: bytes, not a console.
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputc('\n', stdout);
    // Flushed at every line, so the reader sees each one (a pause request, say) before the driver
    // starts waiting.
    std::fflush(stdout);
}

void PrintLine(const std::wstring& text)
{
    PrintLine(ToUtf8(text));
}

void CReport::Section(const std::wstring& title)
{
    PrintLine(L"== " + title + L" (at " + std::to_wstring(ElapsedMs()) + L" ms)");
    // The old section's watch goes first: watches nest, they do not overlap.
    m_section.reset();
    m_section = std::make_unique<CWatch>(L"the end of the section \"" + title + L"\"", kSectionTimeoutMs);
}

bool CReport::Expect(bool condition, const std::wstring& what)
{
    PrintLine((condition ? L"ok    " : L"FAIL  ") + what);
    if (!condition)
        ++m_failures;
    return condition;
}

bool CReport::ExpectText(const std::wstring& what, const std::wstring& actual, const std::wstring& expected)
{
    bool same = actual == expected;
    Expect(same, what);
    if (!same) {
        PrintLine(L"      expected: \"" + Visible(expected) + L"\"");
        PrintLine(L"      actual:   \"" + Visible(actual) + L"\"");
    }
    return same;
}
