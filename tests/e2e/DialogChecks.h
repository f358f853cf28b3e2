// Checks of the main dialog that the 64-bit and the 32-bit scenarios share.
#pragma once

#include "Report.h"
#include "Session.h"

// The dialog as it opens: the notice, an empty status line, the two buttons, the focus.
void CheckStart(CSession& session, CReport& report);
// The user's way to the About item: the window menu from the keyboard, End, Enter; then
// the About box's contents and its OK button. Pauses at "menu" and "menu-about".
void CheckAboutFromMenu(CSession& session, const CPausePoints& pauses, CReport& report);
