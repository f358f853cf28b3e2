#include "FileQuarantine.h"

#include <string>

const WCHAR kQuarantineSuffix[] = TEXT(".qelbackup");

namespace {

constexpr size_t kSuffixLength = sizeof(kQuarantineSuffix) / sizeof(kQuarantineSuffix[0]) - 1;

size_t FileNameLength(const WString& path)
{
    const size_t slash = path.find_last_of(TEXT("\\/"));
    return path.size() - (slash == WString::npos ? 0 : slash + 1);
}

} // namespace

WString QuarantineNameOf(const WString& path)
{
    return path + kQuarantineSuffix;
}

bool HasQuarantineSuffix(const WCHAR* path)
{
    // Asked of every file a scan meets: no copy of the path is made.
    const size_t length = std::char_traits<WCHAR>::length(path);
    return length >= kSuffixLength && std::char_traits<WCHAR>::compare(path + length - kSuffixLength,
                                                                       kQuarantineSuffix, kSuffixLength) == 0;
}

std::optional<WString> OriginalNameOf(const WString& quarantinePath)
{
    if (FileNameLength(quarantinePath) <= kSuffixLength || !HasQuarantineSuffix(quarantinePath.c_str()))
        return std::nullopt;
    return quarantinePath.substr(0, quarantinePath.size() - kSuffixLength);
}

bool QuarantineFile(const WCHAR* path)
{
    const WString target = QuarantineNameOf(path);
    // Flags 0: an existing file of the quarantine name is never replaced.
    if (::MoveFileExW(path, target.c_str(), 0))
        return true;
    return ::DeleteFileW(path) != FALSE;
}

bool RestoreFile(const WString& quarantinePath)
{
    const std::optional<WString> original = OriginalNameOf(quarantinePath);
    if (!original) {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // Flags 0: a file that has taken the name since is never replaced.
    return ::MoveFileExW(quarantinePath.c_str(), original->c_str(), 0) != FALSE;
}
