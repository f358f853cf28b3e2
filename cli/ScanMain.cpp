// zorvak-scan: the scan run of the dialog program, reported on a terminal.
#include <string>
#include <vector>

#include "Console.h"
#include "ConsoleReporter.h"
#include "DriverFiles.h"
#include "Json.h"
#include "Machine.h"
#include "ScanMain.h"
#include "VirusKiller.h"

namespace {

constexpr int kExitClean = 0;
constexpr int kExitFound = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: zorvak-scan [--root DIR] [--machine FILE] [--json]\n"
    "       zorvak-scan [--root DIR] --explain FILE...\n"
    "  --root DIR      the Windows directory whose System32\\Drivers is swept (sets SystemRoot)\n"
    "  --machine FILE  run against the machine that FILE describes (host build)\n"
    "  --json          print one JSON object instead of the plain lines\n"
    "  --explain FILE  judge each file without touching it\n";

struct Options {
    WString root;
    WString machine;
    bool json = false;
    bool explain = false;
    std::vector<WString> files;
};

void WriteNarrow(Stream stream, const std::string& text)
{
    WriteText(stream, FromUtf8(text));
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
    return true;
}

int Explain(const std::vector<WString>& files)
{
    bool anyInfected = false;
    for (const WString& file : files) {
        const FileVerdict verdict = JudgeVirusFile(file.c_str());
        const bool infected = verdict == FileVerdict::Infected;
        anyInfected = anyInfected || infected;
        const std::string reason = infected ? "-" : FileVerdictName(verdict);
        WriteText(Stream::Out,
                  FromUtf8((infected ? "infected\t" : "clean\t") + reason + "\t") + file + TEXT("\n"));
    }
    return anyInfected ? kExitFound : kExitClean;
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
    return options.explain ? Explain(options.files) : Scan(options.json);
}
