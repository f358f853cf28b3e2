#include <winmodel.h>
#include <winmodel_file.h>

#include "Machine.h"

void PrepareMachine()
{
    winmodel::Reset();
    // Nothing here reads the call record, which would grow with every file judged.
    winmodel::RecordCalls(false);
}

bool MachineFilesSupported()
{
    return true;
}

bool LoadMachine(const WString& path, std::string& error)
{
    try {
        winmodel::LoadMachineFile(ToUtf8(path));
        return true;
    } catch (const winmodel::MachineFileError& failure) {
        error = failure.what();
        return false;
    }
}

namespace {

nlohmann::ordered_json ExitCodeJson(const std::optional<DWORD>& exitCode)
{
    return exitCode ? nlohmann::ordered_json(*exitCode) : nlohmann::ordered_json();
}

} // namespace

void DescribeMachine(nlohmann::ordered_json& report)
{
    nlohmann::ordered_json processes = nlohmann::ordered_json::array();
    nlohmann::ordered_json threads = nlohmann::ordered_json::array();
    for (const winmodel::Process& process : winmodel::Processes()) {
        processes.push_back(
            {{"pid", process.pid}, {"alive", process.alive}, {"exitCode", ExitCodeJson(process.exitCode)}});
        for (const winmodel::Thread& thread : process.threads) {
            threads.push_back({{"pid", process.pid},
                               {"tid", thread.tid},
                               {"alive", thread.alive},
                               {"exitCode", ExitCodeJson(thread.exitCode)}});
        }
    }
    report["processes"] = processes;
    report["threads"] = threads;
    report["openHandles"] = winmodel::OpenHandles().size();
}
