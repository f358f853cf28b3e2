// F1 in the main dialog and in the About box, with the help viewer kept out of the way.
#pragma once

#include <string>

#include "Report.h"
#include "Session.h"

// The program's file name without its extension, as the class library names it.
std::wstring ModuleStem(const std::wstring& exe);

void CheckHelpKey(CSession& session, const std::wstring& exe, const std::wstring& probeDll, CReport& report);
