// The machine the scan runs against: the real one on Windows; on the host, the model,
// empty or read from a machine description.
#pragma once

#include <nlohmann/json.hpp>

#include "Survey.h"
#include "SweptDirectories.h"
#include "WString.h"

// Makes the machine ready for a run: on the host the model is reset and, when description
// names a file, read from it. The model's call record is left off for the whole run: nothing
// here reads it, and it would grow with every call. False with a message naming the file and
// the place when the description can't be read or is bad.
bool PrepareMachine(const WString& description, WString& error);

// Tells the host's model whether the calls that follow are a survey's or the run's, so that
// a description's faults hit the calls they name. Nothing on Windows.
void EnterSurvey(bool survey);

// The machine surveyed, its calls counted as a survey's.
inline SurveyResult SurveyInItsPhase()
{
    EnterSurvey(true);
    SurveyResult survey = SurveyMachine(SweptDirectoryTemplates());
    EnterSurvey(false);
    return survey;
}

// Adds the members describing the machine after the run (processes, threads, openHandles).
void DescribeMachine(nlohmann::ordered_json& report);
