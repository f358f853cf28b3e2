#include "Options.h"
#include "Format.h"
#include "Utf8.h"

#include <string>

const char kUsage[] =
    "usage: zorvak-scan [--root DIR] [--detect-only] [--report FILE|-] [--json] [--log FILE] [--quiet]\n"
    "                   [--machine FILE]\n"
    "       zorvak-scan [--root DIR] [--jobs N] --explain FILE|DIR...\n"
    "       zorvak-scan [--root DIR] --list-quarantine\n"
    "       zorvak-scan [--root DIR] [--log FILE] [--quiet] --restore FILE... | --restore-all\n"
    "  --root DIR         the Windows directory whose System32\\Drivers is swept (sets SystemRoot)\n"
    "  --detect-only      find what a scan would remove, and change nothing\n"
    "  --report FILE      write the run's JSON report to FILE; - for standard output alone\n"
    "  --json             the same as --report -\n"
    "  --log FILE         append each log line and status with a UTC time, and the run's start and end\n"
    "  --quiet            print nothing but errors (the report and exit code still say everything)\n"
    "  --machine FILE     run against the machine that FILE describes (host build)\n"
    "  --explain FILE     judge each file without touching it; a directory: every file under it,\n"
    "                     sorted by name, links to directories not followed\n"
    "  --jobs N           judge on N threads (1 to 1024; default: one for each processor); the\n"
    "                     output is the same\n"
    "  --list-quarantine  list the quarantined files of the drivers directory: path, size, SHA-256\n"
    "  --restore FILE     rename each quarantined file back to its name (a bare name is looked for\n"
    "                     in the drivers directory); an existing file of that name is never replaced\n"
    "  --restore-all      restore every quarantined file of the drivers directory\n"
    "exit status: 0 nothing found; 1 found, and every finding removed (with --detect-only: found);\n"
    "             2 bad usage or input, or nothing could be scanned; 3 found, and something remains\n"
    "             (--restore: a file could not be restored); 4 the log or the report could not be\n"
    "             written (what the run did is said on standard error)\n"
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

// Options that shape a scan run have no meaning for the other commands.
bool CheckCombination(const Options& options, WString& error)
{
    const bool scanOnly =
        options.detectOnly || options.report.kind != ReportTarget::Kind::None || !options.machine.empty();
    if (options.jobs != 0 && options.command != Command::Explain) {
        error = TEXT("--jobs goes with --explain");
        return false;
    }
    switch (options.command) {
    case Command::Scan:
    case Command::Help:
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
        if (options.command == Command::Explain || options.command == Command::Restore) {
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
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--detect-only") {
            options.detectOnly = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--help" || arg == "-h") {
            options.command = Command::Help;
            return true;
        } else if (arg == "--explain" || arg == "--list-quarantine" || arg == "--restore" ||
                   arg == "--restore-all") {
            const Command command = arg == "--explain"           ? Command::Explain
                                    : arg == "--list-quarantine" ? Command::ListQuarantine
                                    : arg == "--restore"         ? Command::Restore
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
