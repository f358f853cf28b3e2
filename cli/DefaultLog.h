// Where a removal's log goes when none is asked for.
#pragma once

#include <optional>

#include "WString.h"

// On a live Windows, %SystemRoot%\Debug\zorvak-scan.log; elsewhere (a rescue system, whose
// swept disk gets nothing the removal does not need) none.
std::optional<WString> DefaultLogPath();
