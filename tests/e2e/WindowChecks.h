// What the main dialog's initialisation and paint handler leave on the real window: the
// text limits, the window icons, the drag icon and the drawing while minimised.
#pragma once

#include <string>

#include "Report.h"
#include "Session.h"

// The log's limit as the edit control holds it (EM_GETLIMITTEXT).
void CheckLogLimit(CSession& session, CReport& report);
// The big, small and drag icons, asked from inside the program; then minimises the dialog,
// has it painted, checks what the paint handler called, and restores it. Pauses at
// "minimised".
void CheckIconsAndMinimisedDrawing(CSession& session, const std::wstring& probeDll,
                                   const CPausePoints& pauses, CReport& report);
// The status line's limit, through the saving exchange of IDOK: a program of its own, which
// the last IDOK ends.
void CheckStatusLimit(const std::wstring& exe, CReport& report);
