// An exception in the middle of a scan: told in a message box, and the program goes on.
#pragma once

#include <string>

#include "Report.h"
#include "Session.h"

void CheckHandlerFault(CSession& session, const std::wstring& exe, const std::wstring& probeDll,
                       CReport& report);
