/*
 * Sets up the modelled machine for host runs and reports its end state as JSON. PrepareMachine
 * resets the model and turns off its call record; LoadMachine fills the model from a description
 * file and turns a MachineFileError into a false return carrying its message; DescribeMachineJson
 * afterwards walks every process and each of its threads.
 */
#include <winmodel.h>
#include <winmodel_file.h>

#include "Json.h"
#include "Machine.h"

void PrepareMachine()
{
    winmodel::Reset();
    // The scanner reads no call record: a long run would only grow it.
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

// A process or thread with no exit code gives JSON null.
std::string ExitCodeJson(const std::optional<DWORD>& exitCode)
{
    return exitCode ? std::to_string(*exitCode) : "null";
}

} // namespace

std::string DescribeMachineJson()
{
    std::string processes, threads;
    for (const winmodel::Process& process : winmodel::Processes()) {
        // Each object after the first is preceded by ", ", so neither array ends with a trailing
        // comma.
        processes += (processes.empty() ? "" : ", ") + std::string("{\"pid\": ") +
                     std::to_string(process.pid) + ", \"alive\": " + JsonBool(process.alive) +
                     ", \"exitCode\": " + ExitCodeJson(process.exitCode) + "}";
        for (const winmodel::Thread& thread : process.threads) {
            threads += (threads.empty() ? "" : ", ") + std::string("{\"pid\": ") +
                       std::to_string(process.pid) + ", \"tid\": " + std::to_string(thread.tid) +
                       ", \"alive\": " + JsonBool(thread.alive) +
                       ", \"exitCode\": " + ExitCodeJson(thread.exitCode) + "}";
        }
    }
    // openHandles is the number of the model's open handles, not a list of them.
    return "\"processes\": [" + processes + "], \"threads\": [" + threads +
           "], \"openHandles\": " + std::to_string(winmodel::OpenHandles().size());
}
