#include <winmodel.h>
#include <winmodel_file.h>

#include <optional>
#include <string>

#include "HostName.h"
#include "Machine.h"

namespace {

// Loading a description resets the model, and the model's record with it.
bool LoadDescription(const WString& description, WString& error)
{
    const std::optional<std::string> path = ToUtf8Escaped(description);
    if (!path) {
        error = description + TEXT(": cannot open the file");
        return false;
    }
    try {
        winmodel::LoadMachineFile(*path);
        return true;
    } catch (const winmodel::MachineFileError& failure) {
        error = FromUtf8Escaped(failure.what()); // it names the file under its own bytes
        return false;
    }
}

nlohmann::ordered_json ExitCodeJson(const std::optional<DWORD>& exitCode)
{
    return exitCode ? nlohmann::ordered_json(*exitCode) : nlohmann::ordered_json();
}

} // namespace

bool PrepareMachine(const WString& description, WString& error)
{
    winmodel::Reset();
    const bool ready = description.empty() || LoadDescription(description, error);
    // Nothing reads the record or the counts of a run: none is kept, and the calls of a
    // failure the description asks for are still counted.
    winmodel::RecordCalls(false);
    winmodel::CountCalls(false);
    return ready;
}

void EnterSurvey(bool survey)
{
    winmodel::SetCallPhase(survey ? winmodel::CallPhase::Survey : winmodel::CallPhase::Run);
}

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
