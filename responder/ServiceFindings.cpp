#include "ServiceFindings.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FileQuarantine.h"
#include "Format.h"
#include "ServiceImage.h"
#include "ShownPath.h"
#include "ShownText.h"
#include "FilePtr.h"
#include "System.h"
#include "Utf8.h"

namespace {

constexpr DWORD kDisabled = 4;

const WCHAR* StartName(DWORD start)
{
    switch (start) {
    case 0:
        return TEXT("boot");
    case 1:
        return TEXT("system");
    case 2:
        return TEXT("automatic");
    case 3:
        return TEXT("demand");
    case 4:
        return TEXT("disabled");
    }
    return TEXT("unknown");
}

bool Quarantined(const Finding& finding)
{
    return QuarantineTargetOf(finding) && finding.services;
}

bool WriteRecord(const WString& quarantinePath, const std::vector<FileService>& services)
{
    std::string text;
    for (const FileService& entry : services) {
        if (entry.disabledFrom)
            text += ToUtf8(entry.service.name) + "\t" + std::to_string(*entry.disabledFrom) + "\n";
    }
    if (text.empty())
        return true;
    const FilePtr file(OpenFile(ServiceRecordOf(quarantinePath), "wb"));
    return file && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() &&
           std::fflush(file.get()) == 0;
}

// "NAME<TAB>START" lines; a line that says nothing sound is left out.
std::vector<std::pair<WString, DWORD>> ReadRecord(std::FILE* file)
{
    std::vector<std::pair<WString, DWORD>> entries;
    char line[1024];
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const size_t tab = text.find('\t');
        if (tab == std::string::npos || tab == 0)
            continue;
        const std::string start = text.substr(tab + 1); // 0 to 4 in a sound record
        if (start.empty() || start.size() > 2 || start.find_first_not_of("0123456789") != std::string::npos)
            continue;
        entries.emplace_back(FromUtf8(text.substr(0, tab)), static_cast<DWORD>(std::stoul(start)));
    }
    return entries;
}

} // namespace

std::optional<WString> QuarantineTargetOf(const Finding& finding)
{
    if (finding.kind != FindingKind::DriverFile)
        return std::nullopt;
    if (finding.outcome == Outcome::PendingReboot)
        return QuarantineNameOf(finding.file.strPath);
    if (finding.outcome == Outcome::Removed)
        return finding.quarantinePath;
    return std::nullopt;
}

WString ServiceRecordOf(const WString& quarantinePath)
{
    return ShownPath(quarantinePath) + TEXT(".services");
}

void AttachServices(std::vector<Finding>& findings, const WString& systemRoot, WString& error)
{
    std::vector<Service> services;
    bool read = false;
    for (Finding& finding : findings) {
        if (finding.kind != FindingKind::DriverFile)
            continue;
        if (!read && !ReadServices(systemRoot, services, error))
            return;
        read = true;
        std::vector<FileService> named;
        for (const Service& service : services) {
            if (NamesFile(service, finding.file.strPath, systemRoot))
                named.push_back({service, std::nullopt});
        }
        finding.services = named;
    }
}

bool DisableServices(std::vector<Finding>& findings, const WString& systemRoot, RunLog& runLog,
                     Output& output)
{
    bool allDisabled = true;
    for (Finding& finding : findings) {
        if (!Quarantined(finding))
            continue;
        for (FileService& entry : *finding.services) {
            if (entry.service.start == kDisabled)
                continue;
            DWORD previous = 0;
            WString error;
            if (!SetServiceStart(systemRoot, entry.service.name, kDisabled, previous, error)) {
                allDisabled = false;
                const WString message =
                    TEXT("can't disable the service ") + entry.service.name + TEXT(": ") + error;
                runLog.Write("error", message);
                output.Problem(message);
                continue;
            }
            entry.disabledFrom = previous;
            entry.service.start = kDisabled;
            runLog.Write("disabled",
                         Format(TEXT("service %s (Start was %u)"), entry.service.name.c_str(), previous));
        }
        const WString target = *QuarantineTargetOf(finding);
        if (!WriteRecord(target, *finding.services)) {
            allDisabled = false;
            const WString message = TEXT("can't write ") + ServiceRecordOf(target) +
                                    TEXT(": --restore can't put the services' Start back");
            runLog.Write("error", message);
            output.Problem(message);
        }
    }
    return allDisabled;
}

void WarnOfBootServices(const std::vector<Finding>& findings, RunLog& runLog, Output& output)
{
    for (const Finding& finding : findings) {
        if (!Quarantined(finding))
            continue;
        for (const FileService& entry : *finding.services) {
            const Service& service = entry.service;
            if (service.start > 1 || service.errorControl < 2)
                continue;
            const WString message = Format(
                TEXT("service %s (%s start, %s error control) still loads %s: at the next boot Windows "
                     "can't load it and falls back to the last known good configuration, which names it "
                     "too; run again with --disable-services, or restore the file before a restart"),
                service.name.c_str(), StartName(service.start),
                service.errorControl == 2 ? TEXT("severe") : TEXT("critical"),
                EscapeName(ShownPath(finding.file.strPath)).c_str());
            runLog.Write("warning", message);
            output.Problem(message);
        }
    }
}

bool RestoreServices(const WString& quarantinePath, const WString& systemRoot, RunLog& runLog, Output& output)
{
    const WString recordPath = ServiceRecordOf(quarantinePath);
    std::vector<std::pair<WString, DWORD>> entries;
    {
        const FilePtr file(OpenFile(recordPath, "rb"));
        if (!file)
            return true; // nothing was disabled for this file
        entries = ReadRecord(file.get());
    }
    bool allRestored = true;
    for (const auto& [name, start] : entries) {
        DWORD previous = 0;
        WString error;
        if (!SetServiceStart(systemRoot, name, start, previous, error)) {
            allRestored = false;
            const WString message = TEXT("can't put back the service ") + name + TEXT(": ") + error;
            runLog.Write("error", message);
            output.Problem(message);
            continue;
        }
        runLog.Write("restored", Format(TEXT("service %s (Start %u)"), name.c_str(), start));
        output.Line(
            Format(TEXT("restored service %s: Start %u (%s)"), name.c_str(), start, StartName(start)));
    }
    if (allRestored)
        ::DeleteFileW(recordPath.c_str());
    return allRestored;
}
