#include "AfxString.h"

#include "AfxWinApp.h"

CString& CString::operator+=(const CString& other)
{
    m_text += other.m_text;
    return *this;
}

CString& CString::operator+=(LPCWSTR psz)
{
    if (psz != nullptr) {
        m_text += psz;
    }
    return *this;
}

CString& CString::operator+=(WCHAR ch)
{
    m_text += ch;
    return *this;
}

void CString::FormatV(LPCWSTR format, va_list args)
{
    m_text = ::FormatV(format, args);
}

void CString::Format(LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

BOOL CString::LoadString(UINT nID)
{
    // With a zero buffer size LoadStringW hands back a read-only pointer into the resource
    // itself; the text there is counted, not terminated.
    LPCWSTR pResource = nullptr;
    const int length = ::LoadStringW(AfxGetResourceHandle(), nID, reinterpret_cast<LPWSTR>(&pResource), 0);
    if (length <= 0 || pResource == nullptr) {
        m_text.clear();
        return FALSE;
    }
    m_text.assign(pResource, static_cast<size_t>(length));
    return TRUE;
}
