// A path as the user's system writes it, wherever the responder shows one (terminal, log,
// report, listings): on the host absolute, with "/", each existing component in the disk's
// own case; on Windows the full Windows path.
#pragma once

#include "WString.h"

WString ShownPath(const WString& path);
