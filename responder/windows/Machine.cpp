#include "Machine.h"

// On Windows the scan always meets the machine it runs on.
void PrepareMachine()
{
}

bool MachineFilesSupported()
{
    return false;
}

bool LoadMachine(const WString&, std::string& error)
{
    error = "machine descriptions are read by the host build only";
    return false;
}

void DescribeMachine(nlohmann::ordered_json&)
{
}
