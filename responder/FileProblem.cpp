/*
 * Maps a Win32 error code to a token for scripts and a phrase for people, with any code not listed
 * reported as an io-error. UnreadableProblem brings a failure back by opening the file again and
 * reading one byte. ListingProblem builds the message for a drivers directory that could not be
 * listed.
 */
#include "FileProblem.h"

#include "Handles.h"
#include "ShownPath.h"
#include "ShownText.h"
#include "Utf8.h"

FileProblem ProblemOf(DWORD error)
{
    // Both not-found codes share one word, so scripts need not tell a missing file from a missing
    // directory on its path.
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return {"access-denied", "access denied"};
    case ERROR_CANT_ACCESS_FILE:
        return {"special-file", "a device, pipe or other special file, not a regular file"};
    case ERROR_SHARING_VIOLATION:
        return {"in-use", "in use by another program"};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return {"not-found", "not found"};
    case ERROR_CANT_RESOLVE_FILENAME:
        return {"link", "a link, not followed"};
    case ERROR_DUP_NAME:
        return {"ambiguous", "several names match it by case alone"};
    case ERROR_INVALID_NAME:
        return {"bad-name", "a name that leaves the Windows directory or names no file"};
    case ERROR_FILE_INVALID:
        return {"changed", "replaced while it was judged"};
    case ERROR_NOT_ENOUGH_MEMORY:
        return {"too-large", "too large to map"};
    default:
        return {"io-error", "a read failed"};
    }
}

std::optional<FileProblem> UnreadableProblem(const WCHAR* path)
{
    CKernelHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    if (!file.IsValid())
        return ProblemOf(::GetLastError());
    BYTE first = 0;
    DWORD read = 0;
    // One byte is enough to raise a read error, and an empty file reads zero bytes without
    // failing, so it counts as readable.
    if (!::ReadFile(file.Get(), &first, 1, &read, nullptr))
        return ProblemOf(::GetLastError());
    return std::nullopt;
}

WString ListingProblem(const WString& directory, DWORD error)
{
    return TEXT("can't list the drivers directory ") + EscapeName(ShownPath(directory)) + TEXT(": ") +
           FromUtf8(ProblemOf(error).phrase);
}
