#include "DebugPrivilege.h"

namespace {
const WCHAR kDebugPrivilegeName[] = TEXT("SeDebugPrivilege");
}

// No result is tested: without the privilege the engine still runs, and the calls on
// other processes that need it fail silently.
CDebugPrivilege::CDebugPrivilege() : m_tp(), m_hToken(nullptr)
{
    LUID luid = {}; // stays zero when the lookup fails, so the adjustment has no effect
    ::LookupPrivilegeValueW(nullptr, kDebugPrivilegeName, &luid);
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &m_hToken);
    m_tp.PrivilegeCount = 1;
    m_tp.Privileges[0].Luid = luid;
    m_tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    ::AdjustTokenPrivileges(m_hToken, FALSE, &m_tp, sizeof(m_tp), nullptr, nullptr);
}

// Disables every privilege of the token, not only the one enabled above.
CDebugPrivilege::~CDebugPrivilege()
{
    ::AdjustTokenPrivileges(m_hToken, TRUE, &m_tp, sizeof(m_tp), nullptr, nullptr);
    ::CloseHandle(m_hToken);
}
