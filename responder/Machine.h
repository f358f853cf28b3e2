// The machine the scan runs against: the real one on Windows; on the host, the model,
// empty or read from a machine description.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "WideText.h"

void PrepareMachine();
bool MachineFilesSupported();
// False with a message naming the file and the place when the description is bad.
bool LoadMachine(const WString& path, std::string& error);
// Adds the members describing the machine after the run (processes, threads, openHandles).
void DescribeMachine(nlohmann::ordered_json& report);
