// The 32-bit release on the infected machine, started once (each start of a 32-bit program
// costs about a minute of emulated CPU): its start, the scan, the About item, the exit.
// The driver itself is 64-bit and never loads anything into the program: a second thread
// in an emulated 32-bit program loses its Wine server connection, and reads and writes of
// its memory from outside miss by qemu's guest base (0x1000 here).
#include "DialogChecks.h"
#include "InfectedMachine.h"
#include "RemoteDialog.h"
#include "Scenarios.h"

namespace {

// The address of a thread's environment block, as the system reports it; 0 when unknown.
ULONG_PTR ThreadBlockOf(DWORD threadId)
{
    struct SBasicInformation {
        LONG exitStatus;
        PVOID block;
        ULONG_PTR ids[2];
        ULONG_PTR affinity;
        LONG priorities[2];
    } info = {};
    using QueryFn = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    CHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId));
    const int kBasicInformation = 0;
    if (query == nullptr || !thread.IsValid() ||
        query(thread.Get(), kBasicInformation, &info, sizeof(info), nullptr) != 0)
        return 0;
    return reinterpret_cast<ULONG_PTR>(info.block);
}

std::wstring Hex(ULONG_PTR value)
{
    std::wstring digits;
    do {
        digits.insert(digits.begin(), L"0123456789ABCDEF"[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return L"0x" + digits;
}

// For the record only: the injected-thread removal probes 0x6FFDE000 to 0x7FFDE000, where
// 32-bit Windows keeps thread blocks; under this emulation they lie elsewhere, so that half
// of the scan cannot be shown here (the host model's tests cover it).
void PrintThreadBlocks(CSession& session, CInfectedMachine& machine)
{
    PrintLine(L"      thread block of the 32-bit program: " +
              Hex(ThreadBlockOf(session.Process().MainThreadId())));
    PrintLine(L"      thread block of the 64-bit helper services.exe: " +
              Hex(ThreadBlockOf(machine.Counterfeit().parent.MainThreadId())));
}

} // namespace

void RunReleaseChecks(const std::wstring& exe, const std::wstring& helperFolder, const std::wstring& fixture,
                      const CPausePoints& pauses, CReport& report)
{
    report.Section(L"32-bit release on the infected machine");
    // A 32-bit program's System32 is this 64-bit driver's SysWOW64, as on 64-bit Windows.
    const std::wstring redirected = ExpandEnvironment(L"%SystemRoot%\\SysWOW64\\Drivers");
    CInfectedMachine machine(helperFolder, fixture, redirected, report);
    if (!machine.Build())
        return;
    CSession session(report);
    if (!session.Launch(exe))
        return;
    PrintThreadBlocks(session, machine);
    CheckStart(session, report);
    pauses.Pause(L"started");
    CheckInfectedScan(session, machine, report);
    // The driver is the folder's only file, so it is the last one the program shows.
    report.ExpectText(L"the status line names it under the program's own name of the folder",
                      session.Status(), L"扫描文件 " + ProgramDriversFolder() + L"\\zorvak_e2e.sys");
    pauses.Pause(L"scanned");
    CheckAboutFromMenu(session, pauses, report);
    Click(session.Dialog(), kExitButton);
    session.ExpectProgramEnds(L"the exit button");
}
