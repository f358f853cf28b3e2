// Keeps SeDebugPrivilege enabled for the lifetime of the holder.
#pragma once

#include <windows.h>

class CDebugPrivilege {
public:
    CDebugPrivilege();
    ~CDebugPrivilege();
    CDebugPrivilege(const CDebugPrivilege&) = delete;
    CDebugPrivilege& operator=(const CDebugPrivilege&) = delete;

private:
    TOKEN_PRIVILEGES m_tp;
    HANDLE m_hToken;
};
