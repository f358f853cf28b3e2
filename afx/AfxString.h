// CString: a wide string value, formatted with the project's own formatter so that %s takes
// a wide string on every build.
#pragma once

#include <windows.h>

#include <cstdarg>

#include "Format.h"

class CString {
public:
    CString() = default;
    CString(LPCWSTR psz) : m_text(psz != nullptr ? psz : L"") {}
    CString(const WString& text) : m_text(text) {}

    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }

    CString& operator+=(const CString& other);
    CString& operator+=(LPCWSTR psz);
    CString& operator+=(WCHAR ch);

    operator LPCWSTR() const { return m_text.c_str(); }
    LPCWSTR GetString() const { return m_text.c_str(); }

    void FormatV(LPCWSTR format, va_list args);
    void Format(LPCWSTR format, ...);

    // Replaces the text with string nID of the resource module. When the string is missing
    // the text is emptied and the result is FALSE.
    BOOL LoadString(UINT nID);

    friend bool operator==(const CString& left, const CString& right) { return left.m_text == right.m_text; }
    friend bool operator!=(const CString& left, const CString& right) { return left.m_text != right.m_text; }

private:
    WString m_text;
};
