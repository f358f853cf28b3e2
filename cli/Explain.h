// --explain: the verdict on each file given, with the test that decided it.
#pragma once

#include <vector>

#include "WideText.h"

// Exit status 1 when a file is infected, else 0.
int Explain(const std::vector<WString>& files);
