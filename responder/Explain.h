// --explain: the verdict on each file given or found under a directory given, with the
// test that decided it.
#pragma once

#include <vector>

#include "Output.h"
#include "WString.h"

// Judges on jobs threads; the verdicts are recorded in the walk's order whatever jobs is.
// A file that could not be read is "unreadable", with the reason, never clean. Exit status
// 1 when a file is infected, else 2 when a directory could not be listed or a file read,
// else 0.
int Explain(const std::vector<WString>& paths, unsigned jobs, Output& output);
