#include "Quarantine.h"

#include <windows.h>

#include "DriverVerdict.h"
#include "ExitCodes.h"
#include "FileDigest.h"
#include "FileQuarantine.h"
#include "Format.h"
#include "Handles.h"
#include "Output.h"
#include "ServiceFindings.h"
#include "ShownPath.h"
#include "Survey.h"
#include "Utf8.h"

namespace {

bool IsQuarantined(const WString& path)
{
    return OriginalNameOf(path).has_value();
}

// Every quarantined file of the drivers directories; false (with a message) when one
// can't be listed.
bool ListQuarantined(std::vector<DriverFile>& quarantined, Output& output)
{
    const std::vector<WString> directories = DriversDirectories();
    if (directories.empty()) {
        output.Problem(TEXT("the drivers directory can't be found: give --root DIR"));
        return false;
    }
    for (const WString& directory : directories) {
        std::vector<DriverFile> files;
        if (!ListDriverFiles(directory, files)) {
            output.Problem(TEXT("can't list the drivers directory ") + ShownPath(directory));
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

// A bare name is one of the drivers directory; anything with a directory part is a path.
bool ResolveQuarantined(const WString& file, WString& path)
{
    if (file.find_first_of(TEXT("\\/")) != WString::npos) {
        path = file;
    } else {
        const std::vector<WString> directories = DriversDirectories();
        if (directories.empty())
            return false;
        path = directories.front() + TEXT("\\") + file;
    }
    path = WithNameOnDisk(path);
    return IsQuarantined(path);
}

bool RestoreOne(const WString& path, const WString& systemRoot, RunLog& runLog, Output& output)
{
    const WString target = OriginalNameOf(path).value_or(path);
    if (RestoreFile(path)) {
        runLog.Write("restored", ShownPath(target));
        output.Line(TEXT("restored ") + ShownPath(target));
        return RestoreServices(path, systemRoot, runLog, output);
    }
    const DWORD error = ::GetLastError();
    const WString message =
        error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
            ? ShownPath(target) + TEXT(" exists: left it and ") + ShownPath(path) + TEXT(" as they are")
            : Format(TEXT("can't restore %s (error %u)"), ShownPath(path).c_str(), error);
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
        output.Line(ShownPath(file.strPath) + FromUtf8(columns));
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
            output.Problem(file + TEXT(" is not a quarantined file (NAME") + kQuarantineSuffix + TEXT(")"));
            return kExitUsage;
        }
        paths.push_back(path);
    }
    bool allRestored = true;
    for (const WString& path : paths)
        allRestored = RestoreOne(path, systemRoot, runLog, output) && allRestored;
    return allRestored ? kExitClean : kExitRemains;
}
