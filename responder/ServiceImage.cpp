/*
 * Maps a service's image path, in the forms a driver may be named, to a path below the Windows
 * directory. It then compares that with a file's path, ignoring ASCII case and slash direction.
 * BelowSystemRoot strips quotes and kernel prefixes, then resolves drive paths through
 * DrivePathBelow. DrivePathBelow handles a systemRoot without a drive letter by matching on the
 * directory's last component.
 */
#include "ServiceImage.h"

#include <algorithm>

#include "NameCompare.h"

namespace {

WString Backslashes(WString path)
{
    std::replace(path.begin(), path.end(), TEXT('/'), TEXT('\\'));
    return path;
}

bool StartsWithNoCase(const WString& text, const WString& prefix)
{
    return text.size() >= prefix.size() && EqualNoCaseAscii(text.substr(0, prefix.size()), prefix);
}

// What follows prefix in text, when text begins with it (in any ASCII case).
std::optional<WString> After(const WString& text, const WString& prefix)
{
    if (!StartsWithNoCase(text, prefix))
        return std::nullopt;
    return text.substr(prefix.size());
}

bool HasDrive(const WString& path)
{
    return path.size() >= 2 && path[1] == TEXT(':') &&
           ((path[0] >= TEXT('A') && path[0] <= TEXT('Z')) || (path[0] >= TEXT('a') && path[0] <= TEXT('z')));
}

WString LastComponent(const WString& path)
{
    WString trimmed = path;
    while (!trimmed.empty() && trimmed.back() == TEXT('\\'))
        trimmed.pop_back();
    const size_t slash = trimmed.rfind(TEXT('\\'));
    return slash == WString::npos ? trimmed : trimmed.substr(slash + 1);
}

std::optional<WString> DrivePathBelow(const WString& drivePath, const WString& root)
{
    if (HasDrive(root))
        return After(drivePath, root + TEXT("\\"));
    // Offline the volume's drive letter is unknown: the Windows directory stands at its top.
    return After(drivePath.substr(2), TEXT("\\") + LastComponent(root) + TEXT("\\"));
}

} // namespace

std::optional<WString> BelowSystemRoot(const Service& service, const WString& systemRoot)
{
    const WString root = Backslashes(systemRoot);
    // With no image path, the service's file is the default name under System32\drivers.
    if (!service.imagePath || service.imagePath->empty())
        return TEXT("System32\\drivers\\") + service.name + TEXT(".sys");
    WString image = Backslashes(*service.imagePath);
    // Only one pair of surrounding quotes is removed.
    if (image.size() >= 2 && image.front() == TEXT('"') && image.back() == TEXT('"'))
        image = image.substr(1, image.size() - 2);
    for (const WString& prefix : {WString(TEXT("\\SystemRoot\\")), WString(TEXT("%SystemRoot%\\"))}) {
        if (std::optional<WString> rest = After(image, prefix))
            return rest;
    }
    for (const WString& prefix :
         {WString(TEXT("\\??\\")), WString(TEXT("\\\\?\\")), WString(TEXT("\\DosDevices\\"))}) {
        if (std::optional<WString> rest = After(image, prefix))
            image = *rest;
    }
    if (HasDrive(image))
        return DrivePathBelow(image, root);
    if (image.front() == TEXT('\\'))
        return std::nullopt; // another object path of the kernel's
    if (image.find(TEXT('\\')) == WString::npos)
        return TEXT("System32\\drivers\\") + image;
    return image; // relative to the Windows directory
}

bool NamesFile(const Service& service, const WString& file, const WString& systemRoot)
{
    const std::optional<WString> below = BelowSystemRoot(service, systemRoot);
    // A file outside systemRoot never matches, whatever the image path says.
    const std::optional<WString> fileBelow = After(Backslashes(file), Backslashes(systemRoot) + TEXT("\\"));
    return below && fileBelow && EqualNoCaseAscii(*below, *fileBelow);
}
