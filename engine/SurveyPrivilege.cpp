/*
 * Enables SeDebugPrivilege on the process token for the object's lifetime. The constructor looks
 * up the privilege, opens the token and enables it, and the destructor disables it and closes the
 * token.
 */
#include "SurveyPrivilege.h"

// Without the privilege the survey still runs; what it can't open it reports as such.
CSurveyPrivilege::CSurveyPrivilege() : m_luid(), m_hToken(nullptr), m_bHeld(false)
{
    if (!::LookupPrivilegeValueW(nullptr, TEXT("SeDebugPrivilege"), &m_luid))
        return;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &m_hToken)) {
        // Kept null so that the destructor closes nothing.
        m_hToken = nullptr;
        return;
    }
    // Set once the token is open, whether or not enabling takes, so the destructor always disables
    // what it may have enabled.
    m_bHeld = true;
    Set(SE_PRIVILEGE_ENABLED);
}

CSurveyPrivilege::~CSurveyPrivilege()
{
    if (m_bHeld)
        Set(0);
    if (m_hToken != nullptr)
        ::CloseHandle(m_hToken);
}

void CSurveyPrivilege::Set(DWORD attributes)
{
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid = m_luid;
    privileges.Privileges[0].Attributes = attributes;
    ::AdjustTokenPrivileges(m_hToken, FALSE, &privileges, sizeof(privileges), nullptr, nullptr);
}
