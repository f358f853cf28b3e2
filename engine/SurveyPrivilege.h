// SeDebugPrivilege for the life of a survey, so that it may look wherever the run may act.
// Unlike the run's holder it disables only that privilege when it ends.
#pragma once

#include <windows.h>

class CSurveyPrivilege {
public:
    CSurveyPrivilege();
    ~CSurveyPrivilege();
    CSurveyPrivilege(const CSurveyPrivilege&) = delete;
    CSurveyPrivilege& operator=(const CSurveyPrivilege&) = delete;

private:
    void Set(DWORD attributes);

    LUID m_luid;
    HANDLE m_hToken;
    bool m_bHeld;
};
