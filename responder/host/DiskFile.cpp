/*
 * Reads and writes files beneath the Windows directory through winmodel's beneath calls, and turns
 * their refusals into messages. ReadDiskFile opens with OpenBeneathForReading, reads at most limit
 * bytes through ReadAtMost, and tells a missing file apart from other failures. WriteDiskFile
 * hands WriteAll to WriteBeneath. Each failure names its path through ShownOnHost, which shows the
 * part that exists as ShownPath gives it and the missing rest as it was looked for.
 */
#include "DiskFile.h"

#include <unistd.h>
#include <winmodel_beneath.h>
#include <winmodel_path.h>

#include <cerrno>

#include "BeneathErrors.h"
#include "Descriptor.h"
#include "Format.h"
#include "ShownPath.h"
#include "ShownText.h"

namespace {

// Where part of the path is missing, the part that is there as ShownPath gives it and then
// the rest of the names as they were looked for.
WString AsLookedFor(const WString& path)
{
    if (winmodel::OnDiskPath(path.c_str()))
        return ShownPath(path);
    // Recurses on the parent until some part exists on disk: for "/w/a/b" where only "/w" exists,
    // the result is ShownPath("/w") followed by "/a/b". A name without a separator takes "." as
    // its parent, and "/" stops on itself.
    const size_t cut = path.find_last_of(TEXT("\\/"));
    const WString parent = cut == WString::npos ? WString(TEXT(".")) : path.substr(0, cut == 0 ? 1 : cut);
    if (parent == path)
        return ShownPath(path);
    const WString shown = AsLookedFor(parent);
    const WString name = cut == WString::npos ? path : path.substr(cut + 1);
    if (name.empty() || name == TEXT("."))
        return shown;
    return shown + (!shown.empty() && shown.back() == TEXT('/') ? TEXT("") : TEXT("/")) + name;
}

WString Failure(const WString& path, DWORD error)
{
    return ShownOnHost(path) + TEXT(": ") + RefusalWords(error);
}

} // namespace

WString RefusalWords(DWORD error)
{
    switch (error) {
    case ERROR_CANT_RESOLVE_FILENAME:
        return TEXT("a link, which is not followed");
    case ERROR_DUP_NAME:
        return TEXT("names one case apart on its way, neither taken");
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_ACCESS_DENIED:
        return TEXT("not a regular file beneath the Windows directory");
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return TEXT("not found");
    case ERROR_FILE_EXISTS:
        return TEXT("the name is taken");
    default:
        return Format(TEXT("error %u"), error);
    }
}

WString ShownOnHost(const WString& path)
{
    return EscapeName(AsLookedFor(path));
}

bool ReadDiskFile(const WString& path, size_t limit, std::string& bytes, bool& missing, WString& error)
{
    DWORD failure = ERROR_SUCCESS;
    const Descriptor fd(winmodel::OpenBeneathForReading(path.c_str(), failure));
    // Missing is set only by a failed open with one of the two not-found codes, so a caller can
    // tell absence from refusal.
    missing = fd.get() < 0 && (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND);
    if (fd.get() < 0) {
        error = Failure(path, failure);
        return false;
    }
    size_t size = 0;
    switch (ReadAtMost(fd.get(), limit, bytes, size)) {
    case ReadResult::Read:
        return true;
    // On TooLarge, ReadAtMost has already cleared bytes, so a refused file leaves nothing behind.
    case ReadResult::TooLarge:
        error = Format(TEXT("%s: more than %zu bytes, refused"), ShownOnHost(path).c_str(), limit);
        return false;
    case ReadResult::Failed:
        break;
    }
    error = ShownOnHost(path) + TEXT(": can't read it");
    return false;
}

bool WriteDiskFile(const WString& path, const std::string& bytes, WString& error)
{
    const DWORD failure = winmodel::WriteBeneath(
        path.c_str(), true, [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
    if (failure != ERROR_SUCCESS)
        error = Failure(path, failure);
    return failure == ERROR_SUCCESS;
}
