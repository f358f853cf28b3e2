#include "Options.h"
#include "Format.h"
#include "Utf8.h"

#include <optional>
#include <string>
#include <string_view>

namespace {

// What reading the arguments gathers besides the options themselves: --json, which is
// weighed against --report once every argument has been read.
struct Reading {
    Options& options;
    bool json = false;
};

// Reads an option's value (an empty one for a switch) into the options; false when the
// value is not one the option takes.
using Reader = bool (*)(Reading& reading, const WString& value);
// What is said when an option's value is missing or not one it takes.
using Refusal = WString (*)(std::string_view name);
// Whether the options hold what an option gives (anything but the default).
using Given = bool (*)(const Options& options);

constexpr unsigned ModeOf(Command command)
{
    return 1u << static_cast<unsigned>(command);
}
constexpr unsigned kScan = ModeOf(Command::Scan);
constexpr unsigned kExplain = ModeOf(Command::Explain);
constexpr unsigned kListQuarantine = ModeOf(Command::ListQuarantine);
constexpr unsigned kRestoring = ModeOf(Command::Restore) | ModeOf(Command::RestoreAll);
constexpr unsigned kSummary = ModeOf(Command::Summary);

template <bool Options::*field> bool SetSwitch(Reading& reading, const WString&)
{
    reading.options.*field = true;
    return true;
}

template <WString Options::*field> bool SetText(Reading& reading, const WString& value)
{
    if (value.empty())
        return false;
    reading.options.*field = value;
    return true;
}

// "-" is standard output; the last --report given counts.
bool SetReport(Reading& reading, const WString& value)
{
    if (value.empty())
        return false;
    if (value == TEXT("-"))
        reading.options.report = {ReportTarget::Kind::Record, {}};
    else
        reading.options.report = {ReportTarget::Kind::File, value};
    return true;
}

bool SetJson(Reading& reading, const WString&)
{
    reading.json = true;
    return true;
}

// A whole number from 1 to kMaximumJobs, in decimal digits alone.
bool SetJobs(Reading& reading, const WString& value)
{
    const std::string text = ToUtf8(value);
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned jobs = static_cast<unsigned>(std::stoul(text));
    if (jobs < 1 || jobs > kMaximumJobs)
        return false;
    reading.options.jobs = jobs;
    return true;
}

bool SetExitCodes(Reading& reading, const WString& value)
{
    const std::string text = ToUtf8(value);
    if (text != "default" && text != "deploy")
        return false;
    reading.options.exitCodes = text == "deploy" ? ExitCodeStyle::Deploy : ExitCodeStyle::Default;
    return true;
}

WString NeedsAValue(std::string_view name)
{
    return FromUtf8(std::string(name)) + TEXT(" needs a value");
}

WString NeedsAJobCount(std::string_view name)
{
    return FromUtf8(std::string(name)) + Format(TEXT(" needs a number from 1 to %u"), kMaximumJobs);
}

WString NeedsAnExitCodeStyle(std::string_view name)
{
    return FromUtf8(std::string(name)) + TEXT(" is default or deploy");
}

template <auto field> bool Changed(const Options& options)
{
    const Options defaults;
    return options.*field != defaults.*field;
}

bool ReportGiven(const Options& options)
{
    return options.report.kind != ReportTarget::Kind::None;
}

bool ReportOnStandardOutput(const Options& options)
{
    return options.report.kind == ReportTarget::Kind::Record;
}

bool WithoutFindings(const Options& options)
{
    return !options.findings;
}

struct OptionRow {
    std::string_view name;
    Reader read;
    Refusal refusal; // null for a switch, which reads no value
    Given given;
    unsigned modes;        // the commands it has a meaning for
    const WCHAR* goesWith; // said when given with another command; null: that command says what it takes
};

template <bool Options::*field>
constexpr OptionRow Switch(std::string_view name, unsigned modes, const WCHAR* goesWith = nullptr)
{
    return {name, SetSwitch<field>, nullptr, Changed<field>, modes, goesWith};
}

template <WString Options::*field> constexpr OptionRow Text(std::string_view name, unsigned modes)
{
    return {name, SetText<field>, NeedsAValue, Changed<field>, modes, nullptr};
}

// The table's order is the order of the checks: when several things are wrong, the first
// one here is said.
constexpr OptionRow kOptions[] = {
    Switch<&Options::detectOnly>("--detect-only", kScan),
    {"--jobs", SetJobs, NeedsAJobCount, Changed<&Options::jobs>, kExplain,
     TEXT("--jobs goes with --explain")},
    Switch<&Options::csv>("--csv", kSummary, TEXT("--csv goes with --summary")),
    Switch<&Options::findings>("--findings", kSummary, TEXT("--findings goes with --summary")),
    Switch<&Options::jsonl>("--jsonl", kSummary, TEXT("--jsonl goes with --summary --findings")),
    {"--html", SetText<&Options::html>, NeedsAValue, Changed<&Options::html>, kSummary,
     TEXT("--html goes with --summary")},
    {"--expect-hosts", SetText<&Options::expectHosts>, NeedsAValue, Changed<&Options::expectHosts>, kSummary,
     TEXT("--expect-hosts goes with --summary")},
    {"--exit-codes", SetExitCodes, NeedsAnExitCodeStyle, Changed<&Options::exitCodes>, kScan | kSummary,
     TEXT("--exit-codes goes with a scan or --summary")},
    Switch<&Options::summaryLine>("--summary-line", kScan, TEXT("--summary-line goes with a scan")),
    Switch<&Options::scanRunOnly>("--scan-run-only", kScan),
    Switch<&Options::disableServices>("--disable-services", kScan),
    Switch<&Options::keepServices>("--keep-services", kScan),
    {"--report", SetReport, NeedsAValue, ReportGiven, kScan, nullptr},
    {"--json", SetJson, nullptr, ReportGiven, kScan, nullptr},
    Text<&Options::machine>("--machine", kScan),
    Text<&Options::root>("--root", kScan | kExplain | kListQuarantine | kRestoring),
    Text<&Options::log>("--log", kScan | kRestoring),
    Switch<&Options::noLog>("--no-log", kScan | kRestoring),
    Switch<&Options::quiet>("--quiet", kScan | kRestoring),
};

// Two settings that can't go together, checked right after the first one's modes.
struct Conflict {
    std::string_view option;
    Given other;
    const WCHAR* message;
};

constexpr Conflict kConflicts[] = {
    {"--detect-only", Changed<&Options::scanRunOnly>,
     TEXT("--scan-run-only goes with a removal, not with --detect-only")},
    {"--detect-only", Changed<&Options::disableServices>,
     TEXT("--disable-services changes the machine: it can't go with --detect-only")},
    {"--jsonl", WithoutFindings, TEXT("--jsonl goes with --summary --findings")},
    {"--jsonl", Changed<&Options::csv>, TEXT("--jsonl and --csv are two forms: give one of them")},
    {"--no-log", Changed<&Options::log>, TEXT("--no-log and --log: give one of them")},
    {"--detect-only", Changed<&Options::keepServices>,
     TEXT("--keep-services goes with a removal, not with --detect-only")},
    {"--keep-services", Changed<&Options::disableServices>,
     TEXT("--keep-services leaves the services as they are: it can't go with --disable-services")},
    {"--summary-line", ReportOnStandardOutput,
     TEXT("--summary-line ends standard output, which then can't hold the report: give --report FILE")},
};

// What a command reads after its name.
enum class Trailing { Nothing, Files, FilesAndOwnOptions };

struct CommandRow {
    Command command;
    std::string_view name;
    Trailing trailing;
    const WCHAR* needsFiles; // said when no file follows; null when it takes none
    const WCHAR* takesOnly;  // said of an option it has no meaning for
};

constexpr CommandRow kCommands[] = {
    {Command::Scan, {}, Trailing::Nothing, nullptr, nullptr},
    {Command::Explain, "--explain", Trailing::Files, TEXT("--explain needs at least one file"),
     TEXT("--explain takes only --root")},
    {Command::ListQuarantine, "--list-quarantine", Trailing::Nothing, nullptr,
     TEXT("--list-quarantine takes only --root")},
    {Command::Restore, "--restore", Trailing::Files, TEXT("--restore needs at least one file"),
     TEXT("restoring takes only --root, --log and --quiet")},
    {Command::RestoreAll, "--restore-all", Trailing::Nothing, nullptr,
     TEXT("restoring takes only --root, --log and --quiet")},
    {Command::Summary, "--summary", Trailing::FilesAndOwnOptions, TEXT("--summary needs at least one report"),
     TEXT("--summary takes only --csv, --findings, --jsonl, --html, --expect-hosts and --exit-codes")},
};

constexpr bool Belongs(const OptionRow& option, Command command)
{
    return (option.modes & ModeOf(command)) != 0;
}

// An option outside its commands is always named in some message: its own, or the command's.
constexpr bool EachMisplacedOptionIsSaid()
{
    for (const CommandRow& command : kCommands)
        for (const OptionRow& option : kOptions)
            if (!Belongs(option, command.command) && !option.goesWith && !command.takesOnly)
                return false;
    return true;
}
static_assert(EachMisplacedOptionIsSaid(), "an option would be ignored without a word");

const OptionRow* FindOption(const std::string& name)
{
    for (const OptionRow& option : kOptions)
        if (option.name == name)
            return &option;
    return nullptr;
}

const CommandRow* FindCommand(const std::string& name)
{
    for (const CommandRow& command : kCommands)
        if (!command.name.empty() && command.name == name)
            return &command;
    return nullptr;
}

// Help ends the reading before anything asks for its row.
const CommandRow& RowOf(Command command)
{
    for (const CommandRow& row : kCommands)
        if (row.command == command)
            return row;
    return kCommands[0];
}

bool IsHelp(const std::string& arg)
{
    return arg == "--help" || arg == "-h";
}

// "--name=value": the name, and the value after the first "=".
struct Spelling {
    std::string name;
    std::optional<WString> value;
};

Spelling SpellingOf(const WString& arg)
{
    const std::string text = ToUtf8(arg);
    const size_t equals = text.find('=');
    if (text.compare(0, 2, "--") != 0 || equals == std::string::npos)
        return {text, std::nullopt};
    return {text.substr(0, equals), arg.substr(arg.find(TEXT('=')) + 1)};
}

// --explain and --restore take every argument after them as a file; --summary every one
// but its own options, so that they may follow the reports.
bool TakesAsFile(Command command, const std::string& arg)
{
    switch (RowOf(command).trailing) {
    case Trailing::Nothing:
        return false;
    case Trailing::Files:
        return true;
    case Trailing::FilesAndOwnOptions:
        break;
    }
    const OptionRow* option = FindOption(arg);
    return !option || !Belongs(*option, command);
}

// An option after the files of --explain or --restore was meant for the run, not as a name:
// refused before anything is done (a file of such a name is given as ./NAME).
bool IsOptionAmongFiles(Command command, const std::string& arg)
{
    return RowOf(command).trailing == Trailing::Files && (FindOption(arg) || FindCommand(arg));
}

bool SetCommand(Options& options, const CommandRow& command, WString& error)
{
    if (options.command != Command::Scan) {
        error = FromUtf8(std::string(command.name)) + TEXT(" can't be combined with another command");
        return false;
    }
    options.command = command.command;
    return true;
}

// A switch reads nothing more; any other option reads its "=value", else the argument after it.
bool ReadOption(const OptionRow& option, const Spelling& spelling, const std::vector<WString>& args,
                size_t& i, Reading& reading, WString& error)
{
    if (!option.refusal) {
        if (!spelling.value)
            return option.read(reading, WString());
        error = FromUtf8(std::string(option.name)) + TEXT(" takes no value");
        return false;
    }
    if (spelling.value) {
        if (option.read(reading, *spelling.value))
            return true;
    } else if (i + 1 < args.size() && option.read(reading, args[i + 1])) {
        ++i;
        return true;
    }
    error = option.refusal(option.name);
    return false;
}

// --json is --report -, and says nothing else.
bool SettleReport(bool json, Options& options, WString& error)
{
    if (!json || options.report.kind == ReportTarget::Kind::Record)
        return true;
    if (options.report.kind == ReportTarget::Kind::File) {
        error = TEXT("--json is --report -: give one of them");
        return false;
    }
    options.report.kind = ReportTarget::Kind::Record;
    return true;
}

bool Fail(WString& error, const WCHAR* message)
{
    error = message;
    return false;
}

// Each option given, in the table's order: the commands it goes with, when it names them,
// then the settings it can't go with.
bool CheckEachOption(const Options& options, WString& error)
{
    for (const OptionRow& option : kOptions) {
        if (!option.given(options))
            continue;
        if (option.goesWith && !Belongs(option, options.command))
            return Fail(error, option.goesWith);
        for (const Conflict& conflict : kConflicts)
            if (conflict.option == option.name && conflict.other(options))
                return Fail(error, conflict.message);
    }
    return true;
}

bool CheckFiles(const Options& options, const CommandRow& command, WString& error)
{
    return !command.needsFiles || !options.files.empty() || Fail(error, command.needsFiles);
}

// Options that shape a scan run have no meaning for the other commands.
bool CheckCommandTakes(const Options& options, const CommandRow& command, WString& error)
{
    for (const OptionRow& option : kOptions)
        if (option.given(options) && !Belongs(option, options.command))
            return Fail(error, command.takesOnly);
    return true;
}

bool CheckCombination(const Options& options, WString& error)
{
    const CommandRow& command = RowOf(options.command);
    return CheckEachOption(options, error) && CheckFiles(options, command, error) &&
           CheckCommandTakes(options, command, error);
}

} // namespace

bool ParseOptions(const std::vector<WString>& args, Options& options, WString& error)
{
    Reading reading{options};
    for (size_t i = 0; i < args.size(); ++i) {
        const Spelling spelling = SpellingOf(args[i]);
        const std::string& arg = spelling.name;
        if (IsOptionAmongFiles(options.command, arg)) {
            error =
                FromUtf8(arg) + TEXT(" goes before ") + FromUtf8(std::string(RowOf(options.command).name));
            return false;
        } else if (TakesAsFile(options.command, arg)) {
            options.files.push_back(args[i]);
        } else if (IsHelp(arg) || arg == "--version") {
            // The usage or the version, whatever else is given.
            options.command = IsHelp(arg) ? Command::Help : Command::Version;
            return true;
        } else if (const CommandRow* command = FindCommand(arg)) {
            if (spelling.value) {
                error = FromUtf8(arg) + TEXT(" takes no value");
                return false;
            }
            if (!SetCommand(options, *command, error))
                return false;
        } else if (const OptionRow* option = FindOption(arg)) {
            if (!ReadOption(*option, spelling, args, i, reading, error))
                return false;
        } else {
            error = TEXT("unknown argument '") + args[i] + TEXT("'");
            return false;
        }
    }
    return SettleReport(reading.json, options, error) && CheckCombination(options, error);
}
