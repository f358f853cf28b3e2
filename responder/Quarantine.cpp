#include "Quarantine.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "DriverVerdict.h"
#include "ExitCodes.h"
#include "FileDigest.h"
#include "FileProblem.h"
#include "FileQuarantine.h"
#include "Format.h"
#include "Handles.h"
#include "Output.h"
#include "ServiceFindings.h"
#include "ShownPath.h"
#include "ShownText.h"
#include "Survey.h"
#include "Utf8.h"
#include "SweptDirectories.h"

namespace {

bool IsQuarantined(const WString& path)
{
    return OriginalNameOf(path).has_value();
}

// Every quarantined file of the drivers directories; false (with a message) when one
// can't be listed.
bool ListQuarantined(std::vector<DriverFile>& quarantined, Output& output)
{
    const std::vector<WString> directories = DriversDirectories(SweptDirectoryTemplates());
    if (directories.empty()) {
        output.Problem(TEXT("the drivers directory can't be found: give --root DIR"));
        return false;
    }
    for (const WString& directory : directories) {
        std::vector<DriverFile> files;
        if (!ListDriverFiles(directory, files)) {
            output.Problem(ListingProblem(directory, ::GetLastError()));
            return false;
        }
        for (const DriverFile& file : files) {
            if (IsQuarantined(file.strPath))
                quarantined.push_back(file);
        }
    }
    return true;
}

// The file's own name as the directory holds it: a name typed in another case must not
// give the restored file that case.
WString WithNameOnDisk(const WString& path)
{
    if (path.find_first_of(TEXT("*?")) != WString::npos)
        return path; // a pattern names no one file
    WIN32_FIND_DATAW record = {};
    const CFindHandle search(::FindFirstFileW(path.c_str(), &record));
    if (!search.IsValid())
        return path;
    const size_t slash = path.find_last_of(TEXT("\\/"));
    return path.substr(0, slash == WString::npos ? 0 : slash + 1) + record.cFileName;
}

// The name inside directory that path gives, when path is directory's own (either separator,
// ASCII case aside): only a file of the drivers directory is restored. The walk is one
// level deep, so a backslash after the directory belongs to the name.
std::optional<WString> NameInDirectory(const WString& path, const WString& directory)
{
    const auto same = [](WCHAR a, WCHAR b) {
        const auto fold = [](WCHAR c) {
            return c == '/' ? WCHAR('\\') : c >= 'A' && c <= 'Z' ? WCHAR(c + 32) : c;
        };
        return fold(a) == fold(b);
    };
    const size_t length = directory.size();
    if (path.size() <= length + 1 || !std::equal(directory.begin(), directory.end(), path.begin(), same) ||
        (path[length] != '\\' && path[length] != '/'))
        return std::nullopt;
    WString name = path.substr(length + 1);
    if (name.find('/') != WString::npos)
        return std::nullopt;
    for (WCHAR& unit : name) {
        if (unit == '\\')
            unit = WCHAR(0xDC5C); // the escaped backslash of a host name
    }
    return name;
}

// A bare name is one of the drivers directory; a path must name a file directly inside it.
bool ResolveQuarantined(const WString& given, WString& path)
{
    const WString file = UnescapeName(given); // as the listing shows it
    const std::vector<WString> directories = DriversDirectories(SweptDirectoryTemplates());
    if (directories.empty())
        return false;
    if (file.find_first_of(TEXT("\\/")) == WString::npos) {
        path = WithNameOnDisk(directories.front() + TEXT("\\") + file);
        return IsQuarantined(path);
    }
    for (const WString& directory : directories) {
        // The directory as given, or as the listing shows it.
        std::optional<WString> name = NameInDirectory(file, directory);
        if (!name)
            name = NameInDirectory(file, ShownPath(directory));
        if (name) {
            path = WithNameOnDisk(directory + TEXT("\\") + *name);
            return IsQuarantined(path);
        }
    }
    return false;
}

bool RestoreOne(const WString& path, const WString& systemRoot, RunLog& runLog, Output& output)
{
    const WString target = EscapeName(ShownPath(OriginalNameOf(path).value_or(path)));
    const WString shownPath = EscapeName(ShownPath(path));
    if (RestoreFile(path)) {
        runLog.Write("restored", target);
        output.Line(TEXT("restored ") + target);
        return RestoreServices(path, systemRoot, runLog, output);
    }
    const DWORD error = ::GetLastError();
    const WString message = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                                ? target + TEXT(" exists: left it and ") + shownPath + TEXT(" as they are")
                                : Format(TEXT("can't restore %s (error %u)"), shownPath.c_str(), error);
    runLog.Write("error", message);
    output.Problem(message);
    return false;
}

} // namespace

int ListQuarantine(Output& output)
{
    std::vector<DriverFile> quarantined;
    if (!ListQuarantined(quarantined, output))
        return kExitUsage;
    for (const DriverFile& file : quarantined) {
        const std::optional<std::string> digest = Sha256OfFile(file.strPath);
        const std::string columns = "\t" + std::to_string(file.ullSize) + "\t" + digest.value_or("-");
        output.Record(EscapeName(ShownPath(file.strPath)) + FromUtf8(columns));
    }
    return kExitClean;
}

int Restore(const std::vector<WString>& files, const WString& systemRoot, RunLog& runLog, Output& output)
{
    std::vector<WString> paths;
    if (files.empty()) {
        std::vector<DriverFile> quarantined;
        if (!ListQuarantined(quarantined, output))
            return kExitUsage;
        for (const DriverFile& file : quarantined)
            paths.push_back(file.strPath);
    }
    for (const WString& file : files) {
        WString path;
        if (!ResolveQuarantined(file, path)) {
            output.Problem(file + TEXT(" is not a quarantined file of the drivers directory (NAME") +
                           kQuarantineSuffix + TEXT(")"));
            return kExitUsage;
        }
        paths.push_back(path);
    }
    bool allRestored = true;
    for (const WString& path : paths)
        allRestored = RestoreOne(path, systemRoot, runLog, output) && allRestored;
    return allRestored ? kExitClean : kExitRemains;
}
