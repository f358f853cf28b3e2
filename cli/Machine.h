// The machine the scan runs against: the real one on Windows; on the host, the model,
// empty or read from a machine description.
#pragma once

#include <string>

#include "WideText.h"

void PrepareMachine();
bool MachineFilesSupported();
// False with a message naming the file and the place when the description is bad.
bool LoadMachine(const WString& path, std::string& error);
// The JSON members describing the machine after the run (processes, threads, handles).
std::string DescribeMachineJson();
