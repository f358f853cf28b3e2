// Whether this program is a 32-bit one on 64-bit Windows, where it sees a redirected system.
#pragma once

// True for a 32-bit program under WOW64: System32 is then SysWOW64 to it, and the modules
// of a 64-bit services.exe can't be listed.
bool RunsUnderWow64();
