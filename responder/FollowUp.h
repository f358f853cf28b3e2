// What the responder adds to the scan run: the threads that the survey after the run still
// sees starting in a worm module are terminated by their id, and the machine surveyed again.
#pragma once

#include <vector>

#include "Findings.h"
#include "RunLog.h"
#include "Survey.h"

// Terminates those threads, settles the findings that remained from a survey after it, and
// credits what it removed; a thread that could not be ended keeps the call and its error.
void FollowUp(std::vector<Finding>& findings, const SurveyResult& before, const SurveyResult& afterRun,
              RunLog& runLog);

// Surveys the machine once more after a follow-up's own action and settles the findings
// from it; what was removed before stays so, what is removed now is the follow-up's.
void SurveyAgain(std::vector<Finding>& findings, const SurveyResult& before);
