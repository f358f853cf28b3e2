// Machine descriptions: a JSON file that populates the host's model of a running
// machine, written by hand or by tools. See machines/ for examples.
#pragma once

#include <stdexcept>
#include <string>

namespace winmodel {

// One clear message naming the file and the place: "x.json: processes[2].threads[0]: duplicate tid 12".
class MachineFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the file, then replaces the current machine with it (Reset, then populate).
// Throws MachineFileError on bad input, leaving the current machine as it was.
void LoadMachineFile(const std::string& path);

// The same for a description already in memory; origin names it in messages.
void LoadMachineText(const std::string& text, const std::string& origin);

} // namespace winmodel
