// The last resort for a file held open without delete sharing: its rename queued for the
// next boot of the running Windows.
#pragma once

#include "WString.h"

// Queues the rename of from to to (never replacing) for the next boot. False, with
// GetLastError set, where it can't be queued; the host has no next boot to queue for.
bool QueueRenameForReboot(const WString& from, const WString& to);
