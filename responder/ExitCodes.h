// The scanner's exit status, as clamscan's users expect it.
#pragma once

constexpr int kExitClean = 0; // nothing found
constexpr int kExitFound = 1; // found, and every finding removed (detect-only: found)
constexpr int kExitUsage = 2; // bad usage or input, nothing could be scanned, or part of it could not be read
constexpr int kExitRemains = 3;    // found, and something remains; or a restore failed
constexpr int kExitReboot = 4;     // found, nothing remains, and a file goes only at the next boot (Windows)
constexpr int kExitUnrecorded = 5; // the log or the report could not be written
