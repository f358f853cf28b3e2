// Loads a machine description (JSON) into the model. The whole file is checked and built
// aside first, so a refused file leaves the current machine untouched.
#include "winmodel_file.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Utf8.h"
#include "winmodel.h"

namespace winmodel {
namespace {

using nlohmann::json;

// 16 MiB of memory for the pages of a described machine, far more than any case needs.
constexpr size_t kMostPages = 4096;

struct FailEntry {
    std::string call;
    unsigned nth = 0;
    std::optional<DWORD> pid;
    CallPhase during = CallPhase::Run;
};

struct Machine {
    std::optional<std::string> version; // Reset's when absent
    std::vector<Process> processes;
    std::vector<FailEntry> failures;
};

std::string Hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(value));
    return text;
}

// Where in the file a value lies: "processes[2].threads[0].tid".
class Place {
public:
    Place() = default;
    Place Field(const std::string& key) const { return Place(m_path.empty() ? key : m_path + "." + key); }
    Place Item(size_t index) const { return Place(m_path + "[" + std::to_string(index) + "]"); }
    const std::string& Path() const { return m_path; }

private:
    explicit Place(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
};

class Reader {
public:
    explicit Reader(std::string origin) : m_origin(std::move(origin)) {}

    [[noreturn]] void Refuse(const Place& place, const std::string& what) const
    {
        throw MachineFileError(m_origin + ": " + (place.Path().empty() ? "" : place.Path() + ": ") + what);
    }

    const json& Object(const json& value, const Place& place, std::initializer_list<const char*> keys) const
    {
        if (!value.is_object())
            Refuse(place, "expected an object");
        for (const auto& item : value.items()) {
            bool known = false;
            for (const char* key : keys)
                known = known || item.key() == key;
            if (!known)
                Refuse(place, "unknown field \"" + item.key() + "\"");
        }
        return value;
    }

    // The array under key; an absent optional array is empty.
    const json& Array(const json& object, const char* key, const Place& place, bool required) const
    {
        static const json kEmpty = json::array();
        auto it = object.find(key);
        if (it == object.end()) {
            if (required)
                Refuse(place, std::string("missing field \"") + key + "\"");
            return kEmpty;
        }
        if (!it->is_array())
            Refuse(place.Field(key), "expected an array");
        return *it;
    }

    const json& Required(const json& object, const char* key, const Place& place) const
    {
        auto it = object.find(key);
        if (it == object.end())
            Refuse(place, std::string("missing field \"") + key + "\"");
        return *it;
    }

    // A 32-bit number: a JSON number, or a string of decimal digits or "0x" and hex digits.
    DWORD Number(const json& value, const Place& place) const
    {
        if (value.is_number_unsigned()) {
            if (value.get<std::uint64_t>() > 0xFFFFFFFFULL)
                Refuse(place, "number out of the 32-bit range");
            return static_cast<DWORD>(value.get<std::uint64_t>());
        }
        if (value.is_number_integer())
            Refuse(place, "number must not be negative");
        if (value.is_number_float())
            Refuse(place, "expected a whole number");
        if (!value.is_string())
            Refuse(place, "expected a number or a \"0x...\" string");
        return NumberText(value.get<std::string>(), place);
    }

    DWORD RequiredNumber(const json& object, const char* key, const Place& place) const
    {
        return Number(Required(object, key, place), place.Field(key));
    }

    DWORD OptionalNumber(const json& object, const char* key, const Place& place, DWORD fallback) const
    {
        auto it = object.find(key);
        return it == object.end() ? fallback : Number(*it, place.Field(key));
    }

    bool OptionalFlag(const json& object, const char* key, const Place& place) const
    {
        auto it = object.find(key);
        if (it == object.end())
            return false;
        if (!it->is_boolean())
            Refuse(place.Field(key), "expected true or false");
        return it->get<bool>();
    }

    std::string RequiredString(const json& object, const char* key, const Place& place) const
    {
        const json& value = Required(object, key, place);
        if (!value.is_string())
            Refuse(place.Field(key), "expected a string");
        return value.get<std::string>();
    }

    std::vector<BYTE> HexBytes(const std::string& text, const Place& place) const
    {
        std::vector<BYTE> bytes;
        int high = -1;
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == '\n')
                continue; // spacing between bytes, for readable files
            const int digit = HexDigit(c);
            if (digit < 0)
                Refuse(place, std::string("not a hex digit: '") + c + "'");
            if (high < 0) {
                high = digit;
            } else {
                bytes.push_back(static_cast<BYTE>(high << 4 | digit));
                high = -1;
            }
        }
        if (high >= 0)
            Refuse(place, "odd number of hex digits");
        return bytes;
    }

private:
    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    DWORD NumberText(const std::string& text, const Place& place) const
    {
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const size_t first = hex ? 2 : 0;
        if (text.size() == first)
            Refuse(place, "expected a number or a \"0x...\" string");
        std::uint64_t value = 0;
        for (size_t i = first; i < text.size(); ++i) {
            const int digit =
                hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
            if (digit < 0)
                Refuse(place, "not a number: \"" + text + "\"");
            value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
            if (value > 0xFFFFFFFFULL)
                Refuse(place, "number out of the 32-bit range");
        }
        return static_cast<DWORD>(value);
    }

    std::string m_origin;
};

class MachineBuilder {
public:
    explicit MachineBuilder(const Reader& reader) : m_reader(reader) {}

    Machine Build(const json& root)
    {
        const Place top;
        m_reader.Object(root, top, {"description", "version", "processes", "fail"});
        if (root.contains("version"))
            m_machine.version = BuildVersion(root["version"], top.Field("version"));
        const Place processes = top.Field("processes");
        const json& list = m_reader.Array(root, "processes", top, true);
        for (size_t i = 0; i < list.size(); ++i)
            m_machine.processes.push_back(BuildProcess(list[i], processes.Item(i)));
        const Place failures = top.Field("fail");
        const json& fails = m_reader.Array(root, "fail", top, false);
        for (size_t i = 0; i < fails.size(); ++i)
            m_machine.failures.push_back(BuildFailure(fails[i], failures.Item(i)));
        return std::move(m_machine);
    }

private:
    std::string BuildVersion(const json& value, const Place& place) const
    {
        if (!value.is_string())
            m_reader.Refuse(place, "expected a string such as \"5.1\"");
        const std::string version = value.get<std::string>();
        if (!IsKnownWindowsVersion(version))
            m_reader.Refuse(place,
                            "unknown Windows version \"" + version + "\" (one of 5.1, 5.2, 6.0, 6.1, 10.0)");
        return version;
    }

    Process BuildProcess(const json& value, const Place& place)
    {
        m_reader.Object(value, place,
                        {"pid", "ppid", "exe", "openFails", "terminateFails", "needsDebugPrivilege",
                         "modules", "threads", "pages"});
        Process process;
        process.pid = m_reader.RequiredNumber(value, "pid", place);
        if (!m_pids.insert(process.pid).second)
            m_reader.Refuse(place, "duplicate pid " + std::to_string(process.pid));
        process.ppid = m_reader.RequiredNumber(value, "ppid", place);
        process.exe = FromUtf8(m_reader.RequiredString(value, "exe", place));
        process.openFails = m_reader.OptionalFlag(value, "openFails", place);
        process.terminateFails = m_reader.OptionalFlag(value, "terminateFails", place);
        process.needsDebugPrivilege = m_reader.OptionalFlag(value, "needsDebugPrivilege", place);

        const json& modules = m_reader.Array(value, "modules", place, false);
        for (size_t i = 0; i < modules.size(); ++i)
            process.modules.push_back(BuildModule(modules[i], place.Field("modules").Item(i)));
        const json& threads = m_reader.Array(value, "threads", place, false);
        for (size_t i = 0; i < threads.size(); ++i)
            AddThread(process, threads[i], place.Field("threads").Item(i));
        // Raw pages go last, so that they can overwrite a thread's block for odd cases.
        const json& pages = m_reader.Array(value, "pages", place, false);
        std::set<DWORD> written;
        for (size_t i = 0; i < pages.size(); ++i)
            WritePage(process, written, pages[i], place.Field("pages").Item(i));
        return process;
    }

    Module BuildModule(const json& value, const Place& place) const
    {
        m_reader.Object(value, place, {"name", "base", "size"});
        Module module;
        module.name = FromUtf8(m_reader.RequiredString(value, "name", place));
        module.base = m_reader.RequiredNumber(value, "base", place);
        module.size = m_reader.RequiredNumber(value, "size", place);
        return module;
    }

    void AddThread(Process& process, const json& value, const Place& place)
    {
        m_reader.Object(value, place,
                        {"tid", "teb", "stackBase", "start", "stackWord", "openFails", "terminateFails"});
        Thread thread;
        thread.tid = m_reader.RequiredNumber(value, "tid", place);
        if (!m_tids.insert(thread.tid).second)
            m_reader.Refuse(place, "duplicate tid " + std::to_string(thread.tid));
        thread.teb = m_reader.RequiredNumber(value, "teb", place);
        // The system puts every environment block at the start of a page of its own.
        if (thread.teb % kPageSize != 0)
            m_reader.Refuse(place.Field("teb"), "teb " + Hex(thread.teb) + " is not page-aligned");
        // Looked up, not searched: the load costs in proportion to the file.
        const auto [holder, added] = m_tebs[process.pid].emplace(thread.teb, thread.tid);
        if (!added)
            m_reader.Refuse(place.Field("teb"), "teb " + Hex(thread.teb) + " already holds tid " +
                                                    std::to_string(holder->second));
        thread.stackBase = m_reader.RequiredNumber(value, "stackBase", place);
        thread.start = m_reader.RequiredNumber(value, "start", place);
        thread.openFails = m_reader.OptionalFlag(value, "openFails", place);
        thread.terminateFails = m_reader.OptionalFlag(value, "terminateFails", place);
        thread.stackWord = StackWord(value, place);
        if (thread.stackBase - 12 > 0xFFFFFFFC)
            m_reader.Refuse(place.Field("stackBase"), "no room below stackBase for the start address");
        process.AddThread(thread);
    }

    // The word 12 bytes below the stack base, when it is not the start address.
    std::optional<DWORD> StackWord(const json& value, const Place& place) const
    {
        if (!value.contains("stackWord"))
            return std::nullopt;
        return m_reader.RequiredNumber(value, "stackWord", place);
    }

    void WritePage(Process& process, std::set<DWORD>& written, const json& value, const Place& place)
    {
        m_reader.Object(value, place, {"address", "bytes"});
        const DWORD address = m_reader.RequiredNumber(value, "address", place);
        if (address % kPageSize != 0)
            m_reader.Refuse(place.Field("address"), "page " + Hex(address) + " is not aligned");
        if (!written.insert(address).second)
            m_reader.Refuse(place.Field("address"), "duplicate page " + Hex(address));
        // Each page takes its whole size however few bytes the file gives it.
        if (++m_pageCount > kMostPages)
            m_reader.Refuse(place, "more than " + std::to_string(kMostPages) + " pages in the machine");
        const std::vector<BYTE> bytes =
            m_reader.HexBytes(m_reader.RequiredString(value, "bytes", place), place.Field("bytes"));
        if (bytes.size() > kPageSize)
            m_reader.Refuse(place.Field("bytes"), "more bytes than a page holds");
        process.pages[address].resize(kPageSize); // readable even when no byte is given
        process.Write(address, bytes.data(), bytes.size());
    }

    FailEntry BuildFailure(const json& value, const Place& place) const
    {
        m_reader.Object(value, place, {"call", "nth", "pid", "during"});
        FailEntry entry;
        entry.call = m_reader.RequiredString(value, "call", place);
        if (!IsKnownCall(entry.call))
            m_reader.Refuse(place.Field("call"), "unknown call \"" + entry.call + "\"");
        entry.nth = m_reader.OptionalNumber(value, "nth", place, 0);
        if (value.contains("pid"))
            entry.pid = m_reader.RequiredNumber(value, "pid", place);
        if (value.contains("during"))
            entry.during = During(value["during"], place.Field("during"));
        return entry;
    }

    // Which calls the entry counts and fails: the scan run's (the default), a survey's, or any.
    CallPhase During(const json& value, const Place& place) const
    {
        const std::string text = value.is_string() ? value.get<std::string>() : std::string();
        if (text == "run")
            return CallPhase::Run;
        if (text == "survey")
            return CallPhase::Survey;
        if (text == "any")
            return CallPhase::Any;
        m_reader.Refuse(place, "expected \"run\", \"survey\" or \"any\"");
    }

    const Reader& m_reader;
    Machine m_machine;
    std::set<DWORD> m_pids;
    std::set<DWORD> m_tids;                         // thread ids are unique across the machine
    std::map<DWORD, std::map<DWORD, DWORD>> m_tebs; // per pid: teb to the tid it holds
    size_t m_pageCount = 0;
};

json Parse(const std::string& text, const std::string& origin)
{
    try {
        return json::parse(text);
    } catch (const json::exception& error) { // a syntax error, or a number no double holds (1e400)
        // Drop the library's "[json.exception.parse_error.101] " tag; keep line and column.
        std::string what = error.what();
        const size_t tagEnd = what.find("] ");
        throw MachineFileError(origin + ": " +
                               (tagEnd == std::string::npos ? what : what.substr(tagEnd + 2)));
    }
}

} // namespace

void LoadMachineText(const std::string& text, const std::string& origin)
{
    const Reader reader(origin);
    Machine machine = MachineBuilder(reader).Build(Parse(text, origin));
    Reset();
    if (machine.version)
        SetWindowsVersion(*machine.version);
    Processes() = std::move(machine.processes);
    for (const FailEntry& entry : machine.failures)
        FailCall(entry.call, entry.nth, entry.pid, entry.during);
}

void LoadMachineFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw MachineFileError(path + ": cannot open the file");
    std::ostringstream text;
    text << file.rdbuf();
    LoadMachineText(text.str(), path);
}

} // namespace winmodel
