// KillThreadsInRange over services.exe with every page of the probe window readable and a
// few dozen thread blocks, none of which started in the range: the worst case of a probe.
//
// Allocations are counted by replacing the global operator new of this program. The
// engine's own share is what the probe allocates beyond a replay of the same model calls.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <winmodel.h>

#include <cstring>

#include "CountingAllocator.h"
#include "InjectedThreads.h"

namespace {

constexpr DWORD kServicesPid = 652;
constexpr DWORD kWindowTop = 0x7FFDD000;
constexpr DWORD kWindowBottom = 0x6FFDE000;
constexpr DWORD kPages = 65536;
constexpr DWORD kBlocks = 40;
constexpr DWORD kWormBase = 0x10000000;
constexpr DWORD kWormSize = 0xB000;

void BuildMachine()
{
    winmodel::Reset();
    winmodel::Process& services = winmodel::AddProcess(kServicesPid, 608, u"services.exe");
    for (DWORD page = kWindowBottom; page <= kWindowTop; page += winmodel::kPageSize)
        services.pages[page].resize(winmodel::kPageSize);
    // Blocks spread over the window; every thread started inside services.exe itself.
    for (DWORD i = 0; i < kBlocks; ++i) {
        winmodel::Thread thread;
        thread.tid = 1000 + 4 * i;
        thread.teb = kWindowTop - i * (kPages / kBlocks) * winmodel::kPageSize;
        thread.stackBase = 0x00100000 + i * 0x40000;
        thread.start = 0x01001000 + i * 0x10;
        services.AddThread(thread);
    }
}

// The same calls the probe makes, without the engine.
void ReplayProbeCalls()
{
    typedef HANDLE(WINAPI * OpenThreadFunction)(DWORD, BOOL, DWORD);
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, kServicesPid);
    auto openThread = reinterpret_cast<OpenThreadFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(u"Kernel32"), "OpenThread")));
    benchmark::DoNotOptimize(openThread);
    BYTE block[64];
    SIZE_T read = 0;
    for (DWORD page = kWindowTop + winmodel::kPageSize; page > kWindowBottom;) {
        page -= winmodel::kPageSize;
        if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(page)), block, 64,
                               &read))
            continue;
        DWORD stackBase = 0, self = 0;
        std::memcpy(&stackBase, block + 4, 4);
        std::memcpy(&self, block + 0x18, 4);
        if (self != page)
            continue;
        DWORD start = 0;
        ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(stackBase - 12)), &start,
                          4, &read);
        benchmark::DoNotOptimize(start);
    }
    CloseHandle(process);
}

// Runs body once per iteration and reports reads and allocations per call.
template <class Body> void Measure(benchmark::State& state, bool recording, Body body)
{
    BuildMachine();
    winmodel::RecordCalls(recording);
    body(); // first call: the model learns the call names
    const unsigned readsBefore = winmodel::CallCount("ReadProcessMemory");
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = AllocationCount();
        body();
        allocations += AllocationCount() - before;
        if (recording) {
            state.PauseTiming();
            winmodel::ClearCalls();
            state.ResumeTiming();
        }
    }
    const double calls = static_cast<double>(state.iterations());
    state.counters["reads/call"] = (winmodel::CallCount("ReadProcessMemory") - readsBefore) / calls;
    state.counters["read bound"] = kPages + kBlocks;
    state.counters["allocs/call"] = allocations / calls;
    state.counters["allocs/page"] = allocations / calls / kPages;
    for (const winmodel::Thread& thread : winmodel::FindProcess(kServicesPid)->threads) {
        if (!thread.alive)
            state.SkipWithError("a thread outside the range was terminated");
    }
}

void BM_KillThreadsInRange(benchmark::State& state)
{
    Measure(state, false, [] { KillThreadsInRange(kServicesPid, kWormBase, kWormSize); });
}
BENCHMARK(BM_KillThreadsInRange)->Unit(benchmark::kMillisecond);

void BM_ModelReplayOfTheProbe(benchmark::State& state)
{
    Measure(state, false, ReplayProbeCalls);
}
BENCHMARK(BM_ModelReplayOfTheProbe)->Unit(benchmark::kMillisecond);

// What the call record, on by default in tests, adds to every call.
void BM_KillThreadsInRangeRecorded(benchmark::State& state)
{
    Measure(state, true, [] { KillThreadsInRange(kServicesPid, kWormBase, kWormSize); });
}
BENCHMARK(BM_KillThreadsInRangeRecorded)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
