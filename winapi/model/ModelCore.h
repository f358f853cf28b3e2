// What every call of the host's Win32 subset uses: the handle table and the call record.
// Not for tests: they use <winmodel.h>.
#pragma once

#include "CallRecorder.h"
#include "HandleTable.h"
