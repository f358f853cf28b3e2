#include "Options.h"
#include "Format.h"
#include "Utf8.h"

#include <string>

const char kUsage[] =
    "usage: zorvak-scan [--root DIR] [--detect-only] [--report FILE|-] [--json] [--log FILE] [--quiet]\n"
    "                   [--machine FILE] [--scan-run-only] [--disable-services]\n"
    "                   [--exit-codes default|deploy] [--summary-line]\n"
    "       zorvak-scan [--root DIR] [--jobs N] --explain FILE|DIR...\n"
    "       zorvak-scan [--root DIR] --list-quarantine\n"
    "       zorvak-scan [--root DIR] [--log FILE] [--quiet] --restore FILE... | --restore-all\n"
    "       zorvak-scan [--csv] [--exit-codes default|deploy] --summary REPORT...\n"
    "  --root DIR         the Windows directory whose System32\\Drivers is swept (sets SystemRoot)\n"
    "  --detect-only      find what a scan would remove, and change nothing\n"
    "  --scan-run-only    remove exactly as the dialog does: no follow-up on the threads it leaves\n"
    "  --report FILE      write the run's JSON report to FILE; - for standard output alone\n"
    "  --json             the same as --report -\n"
    "  --log FILE         append each log line and status with a UTC time, and the run's start and end\n"
    "  --quiet            print nothing but errors (the report and exit code still say everything)\n"
    "  --machine FILE     run against the machine that FILE describes (host build)\n"
    "  --disable-services set Start to 4 (disabled) for the services that load each file the run\n"
    "                     quarantines; --restore puts each original Start back\n"
    "  --explain FILE     judge each file without touching it; a directory: every file under it,\n"
    "                     sorted by name, links to directories not followed\n"
    "  --jobs N           judge on N threads (1 to 1024; default: one for each processor); the\n"
    "                     output is the same\n"
    "  --list-quarantine  list the quarantined files of the drivers directory: path, size, SHA-256\n"
    "  --restore FILE     rename each quarantined file back to its name (a bare name is looked for\n"
    "                     in the drivers directory); an existing file of that name is never replaced\n"
    "  --restore-all      restore every quarantined file of the drivers directory\n"
    "  --summary REPORT   one table of many reports (machine, mode, found, removed, remains, pending\n"
    "                     reboot, exit) and the totals; a file that is not a report is named and\n"
    "                     skipped; the exit status is the fleet's worst (2 when a file was skipped)\n"
    "  --csv              --summary as CSV, one row for each report\n"
    "  --exit-codes deploy  exit as deployment systems expect: 0 nothing found or everything removed,\n"
    "                     3010 a reboot pending, 1 something remains (--detect-only: found) or\n"
    "                     the log or report could not be written, 2 nothing could be scanned;\n"
    "                     default: the status below\n"
    "  --summary-line     end standard output with one line of at most 2,048 characters that sums\n"
    "                     up the run, for detection scripts (with --quiet: that line alone)\n"
    "exit status: 0 nothing found; 1 found, and every finding removed (with --detect-only: found);\n"
    "             2 bad usage or input, or nothing could be scanned; 3 found, and something remains\n"
    "             (--restore: a file could not be restored); 4 (Windows) found, nothing remains,\n"
    "             and a file held open is renamed at the next boot: restart Windows; 5 the log or\n"
    "             the report could not be written (what the run did is said on standard error)\n"
    "zorvak-scan is the terminal front end of the responder library (responder/), over the dialog\n"
    "program's own scan engine; docs/layout.md tells the folders.\n";

namespace {

// A whole number from 1 to kMaximumJobs, in decimal digits alone.
bool ParseJobs(const std::string& text, unsigned& jobs)
{
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned value = static_cast<unsigned>(std::stoul(text));
    if (value < 1 || value > kMaximumJobs)
        return false;
    jobs = value;
    return true;
}

bool ParseExitCodes(const std::string& text, ExitCodeStyle& style)
{
    if (text != "default" && text != "deploy")
        return false;
    style = text == "deploy" ? ExitCodeStyle::Deploy : ExitCodeStyle::Default;
    return true;
}

bool TakesValue(const std::string& arg)
{
    return arg == "--root" || arg == "--machine" || arg == "--report" || arg == "--log";
}

WString& ValueOf(Options& options, WString& report, const std::string& arg)
{
    if (arg == "--root")
        return options.root;
    if (arg == "--machine")
        return options.machine;
    if (arg == "--report")
        return report;
    return options.log;
}

// "-" is standard output; --json says the same.
bool SetReport(Options& options, const WString& report, bool json, WString& error)
{
    if (report == TEXT("-") || (json && report.empty())) {
        options.report.kind = ReportTarget::Kind::Record;
    } else if (json) {
        error = TEXT("--json is --report -: give one of them");
        return false;
    } else if (!report.empty()) {
        options.report = {ReportTarget::Kind::File, report};
    }
    return true;
}

bool SetCommand(Options& options, Command command, const std::string& arg, WString& error)
{
    if (options.command != Command::Scan) {
        error = FromUtf8(arg) + TEXT(" can't be combined with another command");
        return false;
    }
    options.command = command;
    return true;
}

// The options for many machines, each with the commands it has a meaning for.
bool CheckFleetOptions(const Options& options, WString& error)
{
    if (options.csv && options.command != Command::Summary)
        error = TEXT("--csv goes with --summary");
    else if (options.exitCodes != ExitCodeStyle::Default && options.command != Command::Scan &&
             options.command != Command::Summary)
        error = TEXT("--exit-codes goes with a scan or --summary");
    else if (options.summaryLine && options.command != Command::Scan)
        error = TEXT("--summary-line goes with a scan");
    else if (options.summaryLine && options.report.kind == ReportTarget::Kind::Record)
        error =
            TEXT("--summary-line ends standard output, which then can't hold the report: give --report FILE");
    return error.empty();
}

// Options that shape a scan run have no meaning for the other commands.
bool CheckCombination(const Options& options, WString& error)
{
    const bool scanOnly = options.detectOnly || options.report.kind != ReportTarget::Kind::None ||
                          !options.machine.empty() || options.scanRunOnly || options.disableServices;
    if (options.detectOnly && options.scanRunOnly) {
        error = TEXT("--scan-run-only goes with a removal, not with --detect-only");
        return false;
    }
    if (options.detectOnly && options.disableServices) {
        error = TEXT("--disable-services changes the machine: it can't go with --detect-only");
        return false;
    }
    if (options.jobs != 0 && options.command != Command::Explain) {
        error = TEXT("--jobs goes with --explain");
        return false;
    }
    if (!CheckFleetOptions(options, error))
        return false;
    switch (options.command) {
    case Command::Scan:
    case Command::Help:
        return true;
    case Command::Summary:
        if (options.files.empty()) {
            error = TEXT("--summary needs at least one report");
            return false;
        }
        if (scanOnly || !options.root.empty() || !options.log.empty() || options.quiet) {
            error = TEXT("--summary takes only --csv and --exit-codes");
            return false;
        }
        return true;
    case Command::Explain:
        if (options.files.empty()) {
            error = TEXT("--explain needs at least one file");
            return false;
        }
        if (scanOnly || !options.log.empty() || options.quiet) {
            error = TEXT("--explain takes only --root");
            return false;
        }
        return true;
    case Command::ListQuarantine:
        if (scanOnly || !options.log.empty() || options.quiet) {
            error = TEXT("--list-quarantine takes only --root");
            return false;
        }
        return true;
    case Command::Restore:
        if (options.files.empty()) {
            error = TEXT("--restore needs at least one file");
            return false;
        }
        [[fallthrough]];
    case Command::RestoreAll:
        if (scanOnly) {
            error = TEXT("restoring takes only --root, --log and --quiet");
            return false;
        }
        return true;
    }
    return true;
}

} // namespace

bool ParseOptions(const std::vector<WString>& args, Options& options, WString& error)
{
    bool json = false;
    WString report;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string arg = ToUtf8(args[i]);
        // --explain and --restore take every argument after them as a file.
        if (options.command == Command::Explain || options.command == Command::Restore ||
            (options.command == Command::Summary && arg != "--csv" && arg != "--exit-codes")) {
            options.files.push_back(args[i]);
        } else if (TakesValue(arg)) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = args[i] + TEXT(" needs a value");
                return false;
            }
            ValueOf(options, report, arg) = args[++i];
        } else if (arg == "--jobs") {
            if (i + 1 >= args.size() || !ParseJobs(ToUtf8(args[i + 1]), options.jobs)) {
                error = Format(TEXT("--jobs needs a number from 1 to %u"), kMaximumJobs);
                return false;
            }
            ++i;
        } else if (arg == "--exit-codes") {
            if (i + 1 >= args.size() || !ParseExitCodes(ToUtf8(args[i + 1]), options.exitCodes)) {
                error = TEXT("--exit-codes is default or deploy");
                return false;
            }
            ++i;
        } else if (arg == "--csv") {
            options.csv = true;
        } else if (arg == "--summary-line") {
            options.summaryLine = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--detect-only") {
            options.detectOnly = true;
        } else if (arg == "--scan-run-only") {
            options.scanRunOnly = true;
        } else if (arg == "--disable-services") {
            options.disableServices = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--help" || arg == "-h") {
            options.command = Command::Help;
            return true;
        } else if (arg == "--explain" || arg == "--list-quarantine" || arg == "--restore" ||
                   arg == "--restore-all" || arg == "--summary") {
            const Command command = arg == "--explain"           ? Command::Explain
                                    : arg == "--list-quarantine" ? Command::ListQuarantine
                                    : arg == "--restore"         ? Command::Restore
                                    : arg == "--summary"         ? Command::Summary
                                                                 : Command::RestoreAll;
            if (!SetCommand(options, command, arg, error))
                return false;
        } else {
            error = TEXT("unknown argument '") + args[i] + TEXT("'");
            return false;
        }
    }
    return SetReport(options, report, json, error) && CheckCombination(options, error);
}
