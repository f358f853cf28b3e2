/*
 * Lists every thread on the system from one tool-help thread snapshot. It asks
 * NtQueryInformationThread, found in ntdll on each call, for a thread's start address or owning
 * process. Failures come back as a StartQuery that names the failing call and its last error or
 * NTSTATUS. OwnerThrough turns every failure into 0.
 */
#include "ThreadList.h"

#include <tlhelp32.h>

#include "Handles.h"

namespace {

// ThreadQuerySetWin32StartAddress: the routine given to CreateThread.
constexpr int kStartAddressClass = 9;
// ThreadBasicInformation: the thread's client id among others; answered since NT 4, unlike
// GetProcessIdOfThread, which XP lacks.
constexpr int kBasicInformationClass = 0;

// The buffer given to the basic-information class, passed with its sizeof; only uniqueProcess is
// read from it.
struct ThreadBasics {
    LONG exitStatus;
    PVOID teb;
    HANDLE uniqueProcess;
    HANDLE uniqueThread;
    ULONG_PTR affinityMask;
    LONG priority;
    LONG basePriority;
};

// No header of the platform declares it; ntdll has exported it since NT 4.
typedef LONG(WINAPI* QueryInformationThread)(HANDLE thread, int informationClass, PVOID information,
                                             ULONG length, ULONG* returnLength);

QueryInformationThread FindQuery()
{
    const HMODULE ntdll = ::GetModuleHandleW(TEXT("ntdll.dll"));
    if (ntdll == nullptr)
        return nullptr;
    const FARPROC proc = ::GetProcAddress(ntdll, "NtQueryInformationThread");
    // A null proc gives a null query, which every caller tests before calling.
    return reinterpret_cast<QueryInformationThread>(reinterpret_cast<void (*)()>(proc));
}

StartQuery Failed(const char* call, DWORD error)
{
    StartQuery query;
    query.szFailedCall = call;
    query.dwError = error;
    return query;
}

StartQuery QueryStart(QueryInformationThread query, HANDLE thread)
{
    PVOID start = nullptr;
    // The buffer is pointer-sized, so a 64-bit build gets the full address. A negative status,
    // warning or error, counts as failure, as with NT_SUCCESS.
    const LONG status = query(thread, kStartAddressClass, &start, sizeof(start), nullptr);
    if (status < 0)
        return Failed("NtQueryInformationThread", static_cast<DWORD>(status));
    StartQuery answer;
    answer.bAnswered = true;
    answer.start = reinterpret_cast<ULONG_PTR>(start);
    return answer;
}

} // namespace

ThreadListing ListSystemThreads()
{
    ThreadListing listing;
    CKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot.IsValid()) {
        // bTaken stays false and threads stays empty; the error is read before any other call can
        // replace it.
        listing.dwError = ::GetLastError();
        return listing;
    }
    listing.bTaken = true;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    // A failed first read still counts as a taken snapshot with no threads.
    for (BOOL more = ::Thread32First(snapshot.Get(), &entry); more;
         more = ::Thread32Next(snapshot.Get(), &entry))
        listing.threads.emplace_back(entry.th32OwnerProcessID, entry.th32ThreadID);
    return listing;
}

StartQuery QueryThreadStart(DWORD threadId)
{
    const QueryInformationThread query = FindQuery();
    if (query == nullptr)
        return Failed("GetProcAddress", ::GetLastError());
    // The handle closes when thread leaves scope, after QueryStart has used it.
    CKernelHandle thread(::OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId));
    if (!thread.IsValid())
        return Failed("OpenThread", ::GetLastError());
    return QueryStart(query, thread.Get());
}

StartQuery QueryStartThrough(HANDLE thread)
{
    const QueryInformationThread query = FindQuery();
    if (query == nullptr)
        return Failed("GetProcAddress", ::GetLastError());
    return QueryStart(query, thread);
}

DWORD OwnerThrough(HANDLE thread)
{
    const QueryInformationThread query = FindQuery();
    ThreadBasics basics = {};
    // A missing export and a failed query both give 0.
    if (query == nullptr || query(thread, kBasicInformationClass, &basics, sizeof(basics), nullptr) < 0)
        return 0;
    // The owner id arrives in a HANDLE-sized field; its low 32 bits are the process id.
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(basics.uniqueProcess));
}
