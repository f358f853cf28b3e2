#include "Machine.h"

// On Windows the scan always meets the machine it runs on.
bool PrepareMachine(const WString& description, WString& error)
{
    if (description.empty())
        return true;
    error = TEXT("machine descriptions are read by the host build only");
    return false;
}

void EnterSurvey(bool)
{
}

void DescribeMachine(nlohmann::ordered_json&)
{
}
