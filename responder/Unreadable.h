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

// The problem of a file whose verdict ended so, after a call that failed with callError
// (JudgeVirusFile); none when the file was read. The copyright test ends on a file that can't
// be opened as well as on one without the text: the version calls' errors tell which, and
// only a failure they do not explain is looked into with a read of the file's first byte.
std::optional<FileProblem> UnreadProblem(FileVerdict verdict, DWORD callError, const WCHAR* path);

// Every file of the survey's directories that could not be read.
std::vector<UnreadableFile> UnreadableFiles(const SurveyResult& survey);
