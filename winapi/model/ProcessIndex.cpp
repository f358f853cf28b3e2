/*
 * Maps pids and tids to positions in the machine's process list, so that finding a process or
 * thread does not walk every entry. Entries hold positions, not pointers, and the index remembers
 * the list's size and storage address as of its last build. IsCurrent compares both of these and
 * the stale flag, and on any mismatch Indexed rebuilds the index whole before a look-up.
 * IndexAddedProcess and IndexAddedThread extend an index that is still current in place. Duplicate
 * ids keep their first occurrence in list order, as a linear walk would find them.
 */
#include "ProcessIndex.h"

#include <functional>

#include "ModelState.h"

namespace winmodel::detail {
namespace {

bool IsCurrent(const ModelState& state)
{
    const ProcessIndex& index = state.index;
    // Comparing size and storage too catches a list changed through a reference kept since
    // Processes() was called, even after the stale flag was cleared.
    return !index.stale && index.count == state.processes.size() && index.data == state.processes.data();
}

// The position of the process in the machine's list; none for a process held elsewhere.
std::optional<std::size_t> PositionOf(const ModelState& state, const Process& process)
{
    const std::vector<Process>& processes = state.processes;
    // std::less orders any two pointers, also those into different objects.
    const std::less<const Process*> before;
    // std::less keeps this range test defined for a process that lives outside the vector, where a
    // plain < would not be.
    if (processes.empty() || before(&process, processes.data()) ||
        !before(&process, processes.data() + processes.size()))
        return std::nullopt;
    // Pointer subtraction counts elements, so the third process in the list gives position 2.
    return static_cast<std::size_t>(&process - processes.data());
}

void AddThreadAt(ProcessIndex& index, const Process& process, std::size_t p, std::size_t t)
{
    const DWORD tid = process.threads[t].tid;
    const auto [first, last] = index.threads.equal_range(tid);
    for (auto it = first; it != last; ++it) {
        if (it->second.first == p)
            return; // a walk of the process's list finds the first of a tid
    }
    index.threads.emplace(tid, std::make_pair(p, t));
}

void AddProcessAt(ProcessIndex& index, const Process& process, std::size_t p)
{
    index.processes.emplace(process.pid, p); // keeps the first of a pid
    for (std::size_t t = 0; t < process.threads.size(); ++t)
        AddThreadAt(index, process, p, t);
}

void Rebuild(ModelState& state)
{
    ProcessIndex& index = state.index;
    index.processes.clear();
    index.threads.clear();
    // Reserving up front keeps the rebuild from rehashing as each pid is added.
    index.processes.reserve(state.processes.size());
    for (std::size_t p = 0; p < state.processes.size(); ++p)
        AddProcessAt(index, state.processes[p], p);
    index.count = state.processes.size();
    index.data = state.processes.data();
    index.stale = false;
}

ModelState& Indexed()
{
    ModelState& state = State();
    if (!IsCurrent(state))
        Rebuild(state);
    return state;
}

} // namespace

void InvalidateIndex()
{
    State().index.stale = true;
}

void IndexAddedProcess()
{
    ModelState& state = State();
    ProcessIndex& index = state.index;
    // Current up to the process before it, or rebuilt whole at the next look-up.
    if (index.stale || index.count + 1 != state.processes.size())
        return InvalidateIndex();
    // count is the new process's position, since the list held count entries before the append.
    AddProcessAt(index, state.processes.back(), index.count);
    index.count = state.processes.size();
    // The storage address is refreshed because the push_back may have moved it. Positions stay
    // valid when it moves.
    index.data = state.processes.data();
}

void IndexAddedThread(const Process& process)
{
    ModelState& state = State();
    const std::optional<std::size_t> position = PositionOf(state, process);
    // A thread added to a process outside the list, or while the index is out of date, is skipped.
    // A later rebuild or FindThread's own walk covers it.
    if (position && IsCurrent(state))
        AddThreadAt(state.index, process, *position, process.threads.size() - 1);
}

Process* IndexedProcess(DWORD pid)
{
    ModelState& state = Indexed();
    const auto it = state.index.processes.find(pid);
    return it == state.index.processes.end() ? nullptr : &state.processes[it->second];
}

std::optional<Thread*> IndexedThread(const Process& process, DWORD tid)
{
    ModelState& state = Indexed();
    const std::optional<std::size_t> position = PositionOf(state, process);
    // nullopt rather than nullptr tells the caller to walk the process's own list.
    if (!position)
        return std::nullopt;
    const auto [first, last] = state.index.threads.equal_range(tid);
    for (auto it = first; it != last; ++it) {
        if (it->second.first == *position)
            return &state.processes[*position].threads[it->second.second];
    }
    // The process is in the list but holds no thread with this tid.
    return nullptr;
}

Thread* IndexedLiveThread(DWORD tid, Process** owner)
{
    ModelState& state = Indexed();
    // foundIn starts past the end so that any hit is smaller. The multimap's range has no order,
    // so keeping the smallest position picks the first live process in list order.
    std::size_t foundIn = state.processes.size();
    Thread* found = nullptr;
    const auto [first, last] = state.index.threads.equal_range(tid);
    for (auto it = first; it != last; ++it) {
        const auto [p, t] = it->second;
        Process& process = state.processes[p];
        if (p < foundIn && process.alive && process.threads[t].alive) {
            found = &process.threads[t];
            foundIn = p;
        }
    }
    if (found != nullptr)
        *owner = &state.processes[foundIn];
    return found;
}

} // namespace winmodel::detail
