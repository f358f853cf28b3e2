#include "Unreadable.h"

bool MayBeUnread(FileVerdict verdict)
{
    return verdict == FileVerdict::Copyright || verdict == FileVerdict::Open;
}

std::optional<FileProblem> UnreadProblem(FileVerdict verdict, const WCHAR* path)
{
    if (!MayBeUnread(verdict))
        return std::nullopt;
    return UnreadableProblem(path);
}

std::vector<UnreadableFile> UnreadableFiles(const SurveyResult& survey)
{
    std::vector<UnreadableFile> unreadable;
    for (const DriversDirectory& directory : survey.directories) {
        for (const JudgedFile& judged : directory.files) {
            if (const std::optional<FileProblem> problem =
                    UnreadProblem(judged.verdict, judged.file.strPath.c_str()))
                unreadable.push_back({judged.file.strPath, *problem});
        }
    }
    return unreadable;
}
