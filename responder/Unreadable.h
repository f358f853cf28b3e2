// Files the verdict could not read: not clean, and said so.
#pragma once

#include <vector>

#include "DriverVerdict.h"
#include "FileProblem.h"
#include "Survey.h"

struct UnreadableFile {
    WString path;
    FileProblem problem;
};

// Whether a file with this verdict may have ended it unread: the copyright test ends on a
// file that can't be opened as well as on one without the text.
bool MayBeUnread(FileVerdict verdict);

// The problem of a file with this verdict that could not be read; none when it was read.
std::optional<FileProblem> UnreadProblem(FileVerdict verdict, const WCHAR* path);

// Every file of the survey's directories that could not be read.
std::vector<UnreadableFile> UnreadableFiles(const SurveyResult& survey);
