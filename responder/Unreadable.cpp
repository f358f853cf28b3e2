#include "Unreadable.h"

namespace {

// The version calls' answers for a file they read and found no version text in.
bool IsReadWithoutVersion(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS:
    case ERROR_RESOURCE_DATA_NOT_FOUND:
    case ERROR_RESOURCE_TYPE_NOT_FOUND:
    case ERROR_RESOURCE_NAME_NOT_FOUND:
    case ERROR_RESOURCE_LANG_NOT_FOUND:
        return true;
    default:
        return false;
    }
}

// A read that failed after the file was opened: its first byte may read well all the same.
bool IsReadFault(DWORD error)
{
    return error == ERROR_GEN_FAILURE || error == ERROR_READ_FAULT || error == ERROR_CRC ||
           error == ERROR_IO_DEVICE;
}

} // namespace

std::optional<FileProblem> UnreadProblem(FileVerdict verdict, DWORD callError, const WCHAR* path)
{
    const bool read = verdict == FileVerdict::Copyright && IsReadWithoutVersion(callError);
    if (read || (verdict != FileVerdict::Copyright && verdict != FileVerdict::Open))
        return std::nullopt;
    if (std::optional<FileProblem> problem = UnreadableProblem(path))
        return problem;
    if (IsReadFault(callError))
        return ProblemOf(callError);
    return std::nullopt;
}

std::vector<UnreadableFile> UnreadableFiles(const SurveyResult& survey)
{
    std::vector<UnreadableFile> unreadable;
    for (const DriversDirectory& directory : survey.directories) {
        for (const JudgedFile& judged : directory.files) {
            if (const std::optional<FileProblem> problem =
                    UnreadProblem(judged.verdict, judged.dwCallError, judged.file.strPath.c_str()))
                unreadable.push_back({judged.file.strPath, *problem});
        }
    }
    return unreadable;
}
