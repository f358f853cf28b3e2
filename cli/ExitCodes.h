// The scanner's exit status.
#pragma once

constexpr int kExitClean = 0; // nothing found
constexpr int kExitFound = 1; // found (and acted on, outside --explain)
constexpr int kExitUsage = 2; // bad usage or input, or part of it could not be read
