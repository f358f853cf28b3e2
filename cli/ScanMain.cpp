// zorvak-scan: the scan run of the dialog program on a terminal, with what a responder needs
// around it: a survey before acting, a report, restore from quarantine.
#include "ScanMain.h"

#include <algorithm>

#include "Console.h"
#include "DeployExitCodes.h"
#include "Display.h"
#include "ExitCodes.h"
#include "Explain.h"
#include "Jobs.h"
#include "Machine.h"
#include "Options.h"
#include "Quarantine.h"
#include "RunLog.h"
#include "ScanRun.h"
#include "Summary.h"

namespace {

int UsageError(const std::string& message)
{
    ShowError(FromUtf8(message));
    WriteText(Stream::Err, FromUtf8(kUsage));
    return kExitUsage;
}

// SystemRoot names the Windows directory; without it the sweep would look at a relative
// path that does not exist and call the machine clean.
bool PrepareSystemRoot(const Options& options)
{
    if (!options.root.empty()) {
        if (!IsDirectory(options.root)) {
            UsageError("--root '" + ToUtf8(options.root) + "' is not a directory");
            return false;
        }
        return SetEnvironment(TEXT("SystemRoot"), options.root);
    }
    WString systemRoot;
    if (GetEnvironment(TEXT("SystemRoot"), systemRoot) && !systemRoot.empty())
        return true;
    UsageError("no Windows directory to scan: give --root DIR, the Windows directory that holds "
               "System32\\Drivers (e.g. --root /mnt/c/Windows)");
    return false;
}

// A scan that stopped before it began still ends as deployment and detection scripts expect.
int NotScanned(const Options& options, const WString& problem)
{
    if (options.summaryLine && options.command == Command::Scan)
        WriteNotScannedLine(problem);
    return ExitCodeIn(options.exitCodes, kExitUsage, options.detectOnly, false);
}

} // namespace

int ScanMain(const std::vector<WString>& args)
{
    Options options;
    std::string error;
    if (!ParseOptions(args, options, error))
        return UsageError(error);
    if (options.command == Command::Help) {
        WriteText(Stream::Out, FromUtf8(kUsage));
        return kExitClean;
    }
    if (options.command == Command::Summary)
        return SummaryCommand(options.files, options.csv, options.exitCodes);

    PrepareMachine();
    if (!options.machine.empty() && !LoadMachine(options.machine, error)) {
        ShowError(FromUtf8(error));
        return kExitUsage;
    }
    if (options.command == Command::Explain) {
        if (!options.root.empty() && !PrepareSystemRoot(options))
            return kExitUsage;
        return Explain(options.files,
                       options.jobs != 0 ? options.jobs : std::min(ProcessorCount(), kMaximumJobs));
    }
    if (!PrepareSystemRoot(options))
        return NotScanned(options, TEXT("no Windows directory to scan"));

    CRunLog runLog;
    if (!options.log.empty() && !runLog.Open(options.log)) {
        ShowError(TEXT("can't open the log ") + options.log);
        return NotScanned(options, TEXT("can't open the log"));
    }
    switch (options.command) {
    case Command::ListQuarantine:
        return ListQuarantine();
    case Command::Restore:
    case Command::RestoreAll: {
        runLog.Write("start", TEXT("zorvak-scan ") ZORVAK_VERSION TEXT(" restore"));
        const int exitCode = Restore(options.files, options.quiet, runLog);
        runLog.Write("end", Format(TEXT("exit %d"), exitCode));
        return exitCode;
    }
    default:
        return ScanCommand(options, runLog);
    }
}
