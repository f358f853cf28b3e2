// Owners of the platform handles the engine acquires; each releases its handle once.
#pragma once

#include <windows.h>

// A kernel object handle released with CloseHandle. Null and INVALID_HANDLE_VALUE own nothing.
class CKernelHandle {
public:
    explicit CKernelHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~CKernelHandle()
    {
        if (IsValid())
            ::CloseHandle(m_handle);
    }
    CKernelHandle(const CKernelHandle&) = delete;
    CKernelHandle& operator=(const CKernelHandle&) = delete;

    bool IsValid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// A directory search handle released with FindClose.
class CFindHandle {
public:
    explicit CFindHandle(HANDLE handle) : m_handle(handle) {}
    ~CFindHandle()
    {
        if (IsValid())
            ::FindClose(m_handle);
    }
    CFindHandle(const CFindHandle&) = delete;
    CFindHandle& operator=(const CFindHandle&) = delete;

    bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// A mapped view released with UnmapViewOfFile.
class CMappedView {
public:
    explicit CMappedView(LPVOID view) : m_view(view) {}
    ~CMappedView()
    {
        if (m_view != nullptr)
            ::UnmapViewOfFile(m_view);
    }
    CMappedView(const CMappedView&) = delete;
    CMappedView& operator=(const CMappedView&) = delete;

    bool IsValid() const { return m_view != nullptr; }
    const BYTE* Bytes() const { return static_cast<const BYTE*>(m_view); }

private:
    LPVOID m_view;
};
