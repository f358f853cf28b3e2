// The second half of phase 2: threads of services.exe that started inside the worm's module.
#include <windows.h>
#include <tlhelp32.h>

#include "ByteReader.h"
#include "Handles.h"
#include "LiveVirus.h"
#include "VirusKiller.h"

namespace {

const WCHAR kServicesName[] = TEXT("services.exe");
const WCHAR kWormModuleName[] = TEXT("kernel32.dll.aslr");
constexpr size_t kWormNameTestLength = 13; // "kernel32.dll."

// Access masks of Vista and later, whatever the headers' target version says. XP and
// Server 2003 refuse them with ERROR_ACCESS_DENIED, so a refusal is asked again with
// their own all-access masks.
constexpr DWORD kProcessAllAccess = 0x1FFFFF;
constexpr DWORD kThreadAllAccess = 0x1FFFFF;
constexpr DWORD kProcessAllAccessXp = 0x1F0FFF;
constexpr DWORD kThreadAllAccessXp = 0x1F03FF;

// The window of 32-bit user space where the system places thread environment blocks.
constexpr DWORD kProbeTop = 0x7FFDE000;    // not itself read
constexpr DWORD kProbeBottom = 0x6FFDE000; // the last page read
constexpr DWORD kPageStep = 0x1000;
constexpr DWORD kStartWordBelowStackBase = 12;

// The fields of a thread environment block that the probe uses.
constexpr size_t kBlockBytes = 64;
constexpr size_t kStackBaseOffset = 0x04;
constexpr size_t kSelfOffset = 0x18;
constexpr size_t kProcessIdOffset = 0x20;
constexpr size_t kThreadIdOffset = 0x24;

typedef HANDLE(WINAPI* OpenThreadFunction)(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId);

struct ThreadBlock {
    DWORD stackBase;
    DWORD self;
    DWORD processId;
    DWORD threadId;
};

LPCVOID AddressOf(DWORD address)
{
    return reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(address));
}

OpenThreadFunction FindOpenThread()
{
    const FARPROC proc = ::GetProcAddress(::GetModuleHandleW(TEXT("Kernel32")), "OpenThread");
    return reinterpret_cast<OpenThreadFunction>(reinterpret_cast<void (*)()>(proc));
}

HANDLE OpenProcessAllAccess(DWORD processId)
{
    const HANDLE process = ::OpenProcess(kProcessAllAccess, FALSE, processId);
    if (process != nullptr || ::GetLastError() != ERROR_ACCESS_DENIED)
        return process;
    return ::OpenProcess(kProcessAllAccessXp, FALSE, processId);
}

HANDLE OpenThreadAllAccess(OpenThreadFunction openThread, DWORD threadId)
{
    const HANDLE thread = openThread(kThreadAllAccess, FALSE, threadId);
    if (thread != nullptr || ::GetLastError() != ERROR_ACCESS_DENIED)
        return thread;
    return openThread(kThreadAllAccessXp, FALSE, threadId);
}

bool ReadThreadBlock(HANDLE process, DWORD page, ThreadBlock& block)
{
    BYTE bytes[kBlockBytes];
    SIZE_T read = 0;
    if (!::ReadProcessMemory(process, AddressOf(page), bytes, sizeof(bytes), &read))
        return false;
    // Only what the call says it read.
    const CByteReader fields(bytes, read);
    const std::optional<DWORD> stackBase = fields.Dword(kStackBaseOffset);
    const std::optional<DWORD> self = fields.Dword(kSelfOffset);
    const std::optional<DWORD> processId = fields.Dword(kProcessIdOffset);
    const std::optional<DWORD> threadId = fields.Dword(kThreadIdOffset);
    if (!stackBase || !self || !processId || !threadId)
        return false;
    block = {*stackBase, *self, *processId, *threadId};
    return true;
}

bool ReadStartAddress(HANDLE process, DWORD stackBase, DWORD& start)
{
    BYTE bytes[4];
    SIZE_T read = 0;
    if (!::ReadProcessMemory(process, AddressOf(stackBase - kStartWordBelowStackBase), bytes, sizeof(bytes),
                             &read))
        return false;
    const std::optional<DWORD> word = CByteReader(bytes, read).Dword(0);
    if (!word)
        return false;
    start = *word;
    return true;
}

bool TerminateThreadById(OpenThreadFunction openThread, DWORD threadId)
{
    CKernelHandle thread(OpenThreadAllAccess(openThread, threadId));
    return thread.IsValid() && ::TerminateThread(thread.Get(), 0) != FALSE;
}

// Examines one page; false only when a thread that started in the range could not be
// terminated, which ends the probe.
bool ProbePage(HANDLE process, OpenThreadFunction openThread, DWORD page, DWORD processId, DWORD base,
               DWORD end)
{
    ThreadBlock block;
    if (!ReadThreadBlock(process, page, block) || block.processId != processId || block.self != page)
        return true;
    DWORD start = 0;
    if (!ReadStartAddress(process, block.stackBase, start))
        return true;
    if (start < base || start > end)
        return true;
    return TerminateThreadById(openThread, block.threadId);
}

} // namespace

bool IsWormModuleName(const WString& moduleName)
{
    for (size_t i = 0; i < kWormNameTestLength; ++i) {
        const WCHAR unit = i < moduleName.size() ? moduleName[i] : 0;
        if (FoldAscii(unit) != FoldAscii(kWormModuleName[i]))
            return false;
    }
    return true;
}

void KillThreadsInRange(DWORD processId, DWORD base, DWORD size)
{
    CKernelHandle process(OpenProcessAllAccess(processId));
    if (!process.IsValid())
        return;
    const OpenThreadFunction openThread = FindOpenThread();
    if (openThread == nullptr)
        return;

    const DWORD end = base + size; // modulo 2^32, and included in the range
    DWORD page = kProbeTop;
    do {
        page -= kPageStep;
        if (!ProbePage(process.Get(), openThread, page, processId, base, end))
            break;
    } while (page > kProbeBottom);
}

bool CVirusKiller::KillInjectedThreads()
{
    std::vector<ProcessEntry> services;
    if (!FindProcessesByName(services, kServicesName))
        return false;

    for (const ProcessEntry& service : services) {
        const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, service.dwProcessId);
        if (snapshot == INVALID_HANDLE_VALUE)
            continue;
        std::vector<ModuleEntry> modules;
        GetModuleList(modules, snapshot);
        for (const ModuleEntry& module : modules) {
            if (!IsWormModuleName(module.strModuleName))
                continue;
            m_bVirusFound = true;
            KillThreadsInRange(service.dwProcessId, module.dwModuleBase, module.dwModuleSize);
        }
    }
    return true;
}
