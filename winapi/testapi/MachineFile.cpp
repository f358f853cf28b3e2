// Loads a machine description (JSON) into the model. The whole file is checked and built
// aside first, so a refused file leaves the current machine untouched.
#include "winmodel_file.h"

#include <fstream>
#include <sstream>

#include "MachineBuilder.h"
#include "MachineReader.h"
#include "winmodel.h"

namespace winmodel {
namespace {

using description::json;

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
    const description::Reader reader(origin);
    description::Machine machine = description::MachineBuilder(reader).Build(Parse(text, origin));
    Reset();
    if (machine.version)
        SetWindowsVersion(*machine.version);
    Processes() = std::move(machine.processes);
    for (const description::FailEntry& entry : machine.failures)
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
