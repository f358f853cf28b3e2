// zorvak-scan: the scan run of the dialog program on a terminal, with what a responder needs
// around it: a survey before acting, a report, restore from quarantine.
#include "ScanMain.h"

#include <algorithm>
#include <optional>

#include "Console.h"
#include "AbsolutePath.h"
#include "Bitness.h"
#include "ConsoleReporter.h"
#include "DefaultLog.h"
#include "DeployExitCodes.h"
#include "Directory.h"
#include "Display.h"
#include "ExitCodes.h"
#include "Explain.h"
#include "Format.h"
#include "Jobs.h"
#include "Machine.h"
#include "NameCompare.h"
#include "Options.h"
#include "Quarantine.h"
#include "RecordFile.h"
#include "RunLog.h"
#include "ScanRun.h"
#include "Summary.h"
#include "System.h"
#include "Utf8.h"

namespace {

const WCHAR kWow64Notice[] =
    TEXT("this is the 32-bit zorvak-scan.exe on 64-bit Windows: it can't look into a 64-bit services.exe, ")
        TEXT("and the System32\\Drivers it sweeps is SysWOW64\\Drivers; run x64\\zorvak-scan.exe of the ")
            TEXT("same release instead");

// One line: what is wrong, and where the rest is told.
int UsageError(const WString& message)
{
    ShowError(message + TEXT("; try 'zorvak-scan --help'"));
    return kExitUsage;
}

// A --root that holds no System32 but a Windows directory (a partition's top): its name.
std::optional<WString> WindowsDirectoryBeneath(const WString& root)
{
    DirectoryListing entries;
    if (!ListDirectory(root, entries))
        return std::nullopt;
    std::optional<WString> windows;
    for (size_t entry = 0; entry < entries.Count(); ++entry) {
        if (entries.Kind(entry) != EntryKind::Directory)
            continue;
        const WString name(entries.Name(entry));
        if (EqualNoCaseAscii(name, WString(TEXT("System32"))))
            return std::nullopt;
        if (EqualNoCaseAscii(name, WString(TEXT("Windows"))))
            windows = JoinPath(root, name);
    }
    return windows;
}

// The Windows directory to sweep: --root, else SystemRoot. The engine expands %SystemRoot%,
// so --root goes into the environment; the run itself carries the root it was given.
// Without one the sweep would look at a relative path that does not exist and call the
// machine clean.
std::optional<WString> PrepareSystemRoot(const Options& options)
{
    if (!options.root.empty()) {
        if (!IsDirectory(options.root)) {
            UsageError(TEXT("--root '") + options.root + TEXT("' is not a directory"));
            return std::nullopt;
        }
        if (const std::optional<WString> windows = WindowsDirectoryBeneath(options.root)) {
            UsageError(TEXT("--root '") + options.root + TEXT("' has no System32, but '") + *windows +
                       TEXT("' is there: give --root the Windows directory itself"));
            return std::nullopt;
        }
        if (!SetEnvironment(TEXT("SystemRoot"), options.root))
            return std::nullopt;
        return options.root;
    }
    WString systemRoot;
    if (GetEnvironment(TEXT("SystemRoot"), systemRoot) && !systemRoot.empty())
        return systemRoot;
    UsageError(TEXT("no Windows directory to scan: give --root DIR, the Windows directory that holds "
                    "System32\\Drivers (e.g. --root /mnt/c/Windows)"));
    return std::nullopt;
}

ScanRequest RequestOf(const Options& options, const WString& systemRoot)
{
    ScanRequest request;
    request.detectOnly = options.detectOnly;
    request.scanRunOnly = options.scanRunOnly;
    request.systemRoot = systemRoot;
    request.report = options.report;
    request.describeMachine = !options.machine.empty();
    request.summaryLine = options.summaryLine;
    request.keepServices = options.keepServices;
    return request;
}

SummaryRequest SummaryRequestOf(const Options& options)
{
    SummaryRequest request;
    request.files = options.files;
    request.csv = options.csv;
    request.findings = options.findings;
    request.jsonl = options.jsonl;
    request.html = options.html;
    request.expectHosts = options.expectHosts;
    request.terminal = IsTerminal(Stream::Out);
    request.style = options.exitCodes;
    return request;
}

int RestoreCommand(const Options& options, const WString& systemRoot, RunLog& runLog,
                   ConsoleReporter& console)
{
    runLog.Write("start", TEXT("zorvak-scan ") ZORVAK_VERSION TEXT(" restore"));
    const int exitCode = Restore(options.files, systemRoot, runLog, console);
    runLog.Write("end", Format(TEXT("exit %d"), exitCode));
    return LogChecked(runLog, exitCode, console);
}

// A removal on the live system keeps its log where the system's own removal tool keeps one;
// one that can't be opened is said, and the run goes on without it.
void OpenDefaultLog(RunLog& runLog)
{
    const std::optional<WString> path = DefaultLogPath();
    if (path && !runLog.Open(*path))
        ShowError(TEXT("can't open the log ") + *path + TEXT(": ") + LastSystemError() +
                  TEXT("; the run goes on without one (--log FILE for another)"));
}

// A relative path is resolved against the current directory. Where that can't be read (it
// was removed) nothing is resolved against a stand-in, which would name another tree: false,
// before anything is touched. made: the path becomes the absolute one.
bool ResolveGivenPath(WString& path, bool made, WString& error)
{
    const std::optional<WString> absolute = AbsolutePath(path);
    if (!absolute) {
        const WString reason = LastSystemError();
        error = TEXT("can't read the current directory (") + reason + TEXT("), against which '") + path +
                TEXT("' would be looked up: give it absolute, or run from a directory that exists");
        return false;
    }
    if (made)
        path = *absolute;
    return true;
}

// --root, and --explain's files. With --root, --explain's paths are made absolute, so that a
// file beneath the root is seen so however it was spelt.
bool ResolveGivenPaths(Options& options, WString& error)
{
    const bool explain = options.command == Command::Explain;
    const bool made = explain && !options.root.empty();
    if (!options.root.empty() && !ResolveGivenPath(options.root, made, error))
        return false;
    if (explain) {
        for (WString& file : options.files) {
            if (!ResolveGivenPath(file, made, error))
                return false;
        }
    }
    return true;
}

// A scan that stopped before it began still ends as deployment and detection scripts expect.
int NotScanned(const Options& options, const WString& problem, Output& output)
{
    if (options.summaryLine && options.command == Command::Scan)
        WriteNotScannedLine(problem, output);
    return ExitCodeIn(options.exitCodes, kExitUsage, options.detectOnly, false);
}

} // namespace

int ScanMain(const std::vector<WString>& args)
{
    Options options;
    WString error;
    if (!ParseOptions(args, options, error))
        return UsageError(error);
    if (options.command == Command::Help) {
        WriteText(Stream::Out, FromUtf8(kUsage));
        return kExitClean;
    }
    if (options.command == Command::Version) {
        WriteText(Stream::Out, TEXT("zorvak-scan ") ZORVAK_VERSION TEXT("\n"));
        return kExitClean;
    }
    // The report on standard output stands alone there.
    ConsoleReporter console(options.quiet, options.report.kind != ReportTarget::Kind::Record);
    if (options.command == Command::Summary)
        return SummaryCommand(SummaryRequestOf(options), console);
    if (RunsUnderWow64())
        ShowError(kWow64Notice);

    if (!PrepareMachine(options.machine, error)) {
        ShowError(error);
        return kExitUsage;
    }
    if (!ResolveGivenPaths(options, error)) {
        ShowError(error);
        return options.command == Command::Explain
                   ? kExitUsage
                   : NotScanned(options, TEXT("can't read the current directory"), console);
    }
    // With --root, a file beneath it is looked up as the run looks it up: no link followed.
    if (options.command == Command::Explain) {
        if (!options.root.empty() && !PrepareSystemRoot(options))
            return kExitUsage;
        return Explain(options.files,
                       options.jobs != 0 ? options.jobs : std::min(ProcessorCount(), kMaximumJobs), console);
    }
    const std::optional<WString> systemRoot = PrepareSystemRoot(options);
    if (!systemRoot)
        return NotScanned(options, TEXT("no Windows directory to scan"), console);

    RunLog runLog;
    if (options.log.empty() && !options.noLog && options.root.empty() && options.command == Command::Scan &&
        !options.detectOnly) {
        OpenDefaultLog(runLog);
    }
    if (!options.log.empty() && IsInDriversDirectory(options.log)) {
        ShowError(TEXT("the log ") + options.log +
                  TEXT(" would lie in the drivers directory: give another path"));
        return kExitUsage;
    }
    if (!options.log.empty() && !runLog.Open(options.log)) {
        ShowError(TEXT("can't open the log ") + options.log);
        return NotScanned(options, TEXT("can't open the log"), console);
    }
    switch (options.command) {
    case Command::ListQuarantine:
        return ListQuarantine(console);
    case Command::Restore:
    case Command::RestoreAll:
        return RestoreCommand(options, *systemRoot, runLog, console);
    default:
        return ExitCodeIn(options.exitCodes,
                          ScanCommand(RequestOf(options, *systemRoot), runLog, &console, console),
                          options.detectOnly, false);
    }
}
