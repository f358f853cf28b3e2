#include "CallRecorder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "ModelState.h"

namespace winmodel {
namespace {

// Guards the call record and the failures and actions asked for.
std::mutex g_recordLock;

using Hold = std::lock_guard<std::mutex>;

// How many actions BeforeCall holds, as last seen under the lock.
std::atomic<std::size_t> g_hooksAsked{0};

// What every call reads as it starts, without the lock: most runs record nothing and ask no
// call to fail.
using Counts = std::array<std::atomic<unsigned>, detail::kCallCount>;
Counts g_callCounts;
Counts g_runCounts;    // calls of each name during the run
Counts g_surveyCounts; // and during surveys
std::array<std::atomic<bool>, detail::kCallCount> g_failureAsked;
std::atomic<CallPhase> g_phase{CallPhase::Run};
std::atomic<bool> g_recording{true};

// A misspelt name would match no call and the test would pass without its failure or
// its check, so the test API refuses one.
detail::CallId KnownCall(const std::string& name, const char* caller)
{
    const std::optional<detail::CallId> id = detail::FindCall(name);
    if (!id)
        throw std::invalid_argument(std::string(caller) + ": the layer has no call named \"" + name + "\"");
    return *id;
}

} // namespace

namespace detail {

std::optional<CallId> FindCall(std::string_view name)
{
    for (std::size_t i = 0; i < kCallCount; ++i) {
        if (name == kCallNames[i])
            return static_cast<CallId>(i);
    }
    return std::nullopt;
}

CallStart StartCall(CallId id)
{
    const auto index = static_cast<std::size_t>(id);
    const CallPhase phase = g_phase.load();
    Counts& phaseCounts = phase == CallPhase::Survey ? g_surveyCounts : g_runCounts;
    return {++g_callCounts[index], ++phaseCounts[index], phase, g_recording.load(),
            g_failureAsked[index].load()};
}

void ForgetHooks()
{
    g_hooksAsked = 0;
    for (Counts* counts : {&g_callCounts, &g_runCounts, &g_surveyCounts}) {
        for (std::atomic<unsigned>& count : *counts)
            count = 0;
    }
    for (std::atomic<bool>& asked : g_failureAsked)
        asked = false;
    g_phase = CallPhase::Run;
    g_recording = true;
}

void RunHookBefore(CallId id)
{
    if (g_hooksAsked.load() == 0)
        return; // most runs ask for none: no lock taken for them
    std::function<void()> action;
    {
        const Hold hold(g_recordLock);
        std::vector<std::pair<CallId, std::function<void()>>>& hooks = State().hooks;
        const auto it =
            std::find_if(hooks.begin(), hooks.end(), [&](const auto& hook) { return hook.first == id; });
        if (it == hooks.end())
            return;
        action = std::move(it->second);
        hooks.erase(it);
        g_hooksAsked = hooks.size();
    }
    // Run outside the lock: the action may itself call the layer, or wait for another thread's call.
    action();
}

bool CallRecorder::Injected(std::optional<DWORD> pid) const
{
    if (!m_mayFail)
        return false; // known when the call started: no second look under the lock
    const Hold hold(g_recordLock);
    for (const Failure& failure : State().failures[static_cast<std::size_t>(m_id)]) {
        if (failure.during != CallPhase::Any && failure.during != m_phase)
            continue;
        const unsigned count = failure.during == CallPhase::Any ? m_count : m_phaseCount;
        if (failure.nth != 0 && failure.nth != count)
            continue;
        if (failure.pid && (!pid || *pid != *failure.pid))
            continue;
        return true;
    }
    return false;
}

void CallRecorder::Finish()
{
    // The recorder is done with the call once it returns.
    if (!m_recording)
        return;
    const Hold hold(g_recordLock);
    State().calls.push_back(std::move(m_call));
}

} // namespace detail

bool IsKnownCall(const std::string& name)
{
    return detail::FindCall(name).has_value();
}

void FailCall(const std::string& name, unsigned nth, std::optional<DWORD> pid, CallPhase during)
{
    const detail::CallId id = KnownCall(name, "FailCall");
    const Hold hold(g_recordLock);
    detail::State().failures[static_cast<std::size_t>(id)].push_back({nth, pid, during});
    g_failureAsked[static_cast<std::size_t>(id)] = true;
}

void SetCallPhase(CallPhase phase)
{
    if (phase == CallPhase::Any)
        throw std::invalid_argument("SetCallPhase: a call belongs to the run or to a survey");
    g_phase = phase;
}

void BeforeCall(const std::string& name, std::function<void()> action)
{
    const detail::CallId id = KnownCall(name, "BeforeCall");
    const Hold hold(g_recordLock);
    detail::State().hooks.emplace_back(id, std::move(action));
    g_hooksAsked = detail::State().hooks.size();
}

const std::vector<Call>& Calls()
{
    return detail::State().calls;
}

std::vector<Call> CallsNamed(const std::string& name)
{
    KnownCall(name, "CallsNamed");
    const Hold hold(g_recordLock);
    std::vector<Call> named;
    for (const Call& call : detail::State().calls) {
        if (call.name == name)
            named.push_back(call);
    }
    return named;
}

void ClearCalls()
{
    const Hold hold(g_recordLock);
    detail::State().calls.clear();
}

unsigned CallCount(const std::string& name)
{
    return g_callCounts[static_cast<std::size_t>(KnownCall(name, "CallCount"))].load();
}

void RecordCalls(bool on)
{
    g_recording = on;
}

} // namespace winmodel
