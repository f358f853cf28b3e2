// zorvak-scan: the scan run of the dialog program, reported on a terminal.
#include <algorithm>
#include <string>
#include <vector>

#include "Console.h"
#include "ConsoleReporter.h"
#include "ExitCodes.h"
#include "Explain.h"
#include "Jobs.h"
#include "Json.h"
#include "Machine.h"
#include "ScanMain.h"
#include "VirusKiller.h"

namespace {

constexpr unsigned kMaximumJobs = 1024;

const char kUsage[] =
    "usage: zorvak-scan [--root DIR] [--machine FILE] [--json]\n"
    "       zorvak-scan [--root DIR] [--jobs N] --explain FILE|DIR...\n"
    "  --root DIR      the Windows directory whose System32\\Drivers is swept (sets SystemRoot)\n"
    "  --machine FILE  run against the machine that FILE describes (host build)\n"
    "  --json          print one JSON object instead of the plain lines\n"
    "  --explain FILE  judge each file without touching it; a directory: every file under it,\n"
    "                  sorted by name, links to directories not followed\n"
    "  --jobs N        judge on N threads (1 to 1024; default: one for each processor); the\n"
    "                  output is the same\n";

struct Options {
    WString root;
    WString machine;
    bool json = false;
    bool explain = false;
    unsigned jobs = 0; // 0: one for each processor
    std::vector<WString> files;
};

void WriteNarrow(Stream stream, const std::string& text)
{
    WriteText(stream, FromUtf8(text));
}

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

int UsageError(const std::string& message)
{
    WriteNarrow(Stream::Err, "zorvak-scan: " + message + "\n" + kUsage);
    return kExitUsage;
}

bool ParseOptions(const std::vector<WString>& args, Options& options, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string arg = ToUtf8(args[i]);
        if (options.explain) {
            options.files.push_back(args[i]);
        } else if (arg == "--root" || arg == "--machine") {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            (arg == "--root" ? options.root : options.machine) = args[++i];
        } else if (arg == "--jobs") {
            if (i + 1 >= args.size() || !ParseJobs(ToUtf8(args[i + 1]), options.jobs)) {
                error = "--jobs needs a number from 1 to " + std::to_string(kMaximumJobs);
                return false;
            }
            ++i;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--explain") {
            options.explain = true;
        } else {
            error = "unknown argument '" + arg + "'";
            return false;
        }
    }
    if (options.explain && options.files.empty()) {
        error = "--explain needs at least one file";
        return false;
    }
    if (options.explain && (options.json || !options.machine.empty())) {
        error = "--explain takes neither --json nor --machine";
        return false;
    }
    if (!options.explain && options.jobs != 0) {
        error = "--jobs goes with --explain";
        return false;
    }
    return true;
}

int Scan(bool json)
{
    CConsoleReporter reporter(json);
    bool liveFound = false;
    bool filesFound = false;
    {
        CVirusKiller killer(&reporter);
        RunScan(killer);
        liveFound = killer.m_bVirusFound;
        filesFound = killer.m_bVirusFileFound;
    }
    if (json) {
        WriteNarrow(Stream::Out, "{\"log\": " + JsonString(reporter.Log()) +
                                     ", \"status\": " + JsonString(reporter.Status()) + ", \"liveFound\": " +
                                     JsonBool(liveFound) + ", \"filesFound\": " + JsonBool(filesFound) +
                                     ", " + DescribeMachineJson() + "}\n");
    }
    return liveFound || filesFound ? kExitFound : kExitClean;
}

} // namespace

int ScanMain(const std::vector<WString>& args)
{
    Options options;
    std::string error;
    if (!ParseOptions(args, options, error))
        return UsageError(error);

    PrepareMachine();
    if (!options.machine.empty() && !LoadMachine(options.machine, error)) {
        WriteNarrow(Stream::Err, "zorvak-scan: " + error + "\n");
        return kExitUsage;
    }
    if (!options.root.empty()) {
        if (!IsDirectory(options.root))
            return UsageError("--root '" + ToUtf8(options.root) + "' is not a directory");
        SetEnvironment(TEXT("SystemRoot"), options.root);
    }
    if (options.explain)
        return Explain(options.files,
                       options.jobs != 0 ? options.jobs : std::min(ProcessorCount(), kMaximumJobs));
    return Scan(options.json);
}
