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

// The cache line of the host's processors.
constexpr std::size_t kCacheLine = 64;

// What every call reads as it starts, without the lock: most runs record nothing and ask no
// call to fail. They change only when a test asks, so they share no line with the counts
// that every call writes: a call would otherwise wait for that line each time.
struct alignas(kCacheLine) Switches {
    std::atomic<std::size_t> hooksAsked{0}; // actions BeforeCall holds, as last seen under the lock
    std::atomic<CallPhase> phase{CallPhase::Run};
    std::atomic<bool> recording{true};
    std::atomic<bool> counting{true};
    std::array<std::atomic<bool>, detail::kCallCount> failureAsked{};
};
Switches g_switches;

// The calls of one name since Reset, during the run and during surveys, side by side: the
// calls a thread makes one after another (the version calls, say) mostly find their counts
// on the line the call before wrote.
struct NameCounts {
    std::atomic<unsigned> all{0};
    std::atomic<unsigned> run{0};
    std::atomic<unsigned> survey{0};
};
alignas(kCacheLine) std::array<NameCounts, detail::kCallCount> g_counts;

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
    const CallPhase phase = g_switches.phase.load();
    const bool mayFail = g_switches.failureAsked[index].load();
    // Uncounted, threads judging side by side write nothing they share.
    if (!mayFail && !g_switches.counting.load(std::memory_order_relaxed))
        return {0, 0, phase, g_switches.recording.load(), false};
    NameCounts& counts = g_counts[index];
    const unsigned count = ++counts.all;
    const unsigned phaseCount = phase == CallPhase::Survey ? ++counts.survey : ++counts.run;
    return {count, phaseCount, phase, g_switches.recording.load(), mayFail};
}

void ForgetHooks()
{
    g_switches.hooksAsked = 0;
    for (NameCounts& counts : g_counts) {
        counts.all = 0;
        counts.run = 0;
        counts.survey = 0;
    }
    for (std::atomic<bool>& asked : g_switches.failureAsked)
        asked = false;
    g_switches.phase = CallPhase::Run;
    g_switches.recording = true;
    g_switches.counting = true;
}

void RunHookBefore(CallId id)
{
    if (g_switches.hooksAsked.load() == 0)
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
        g_switches.hooksAsked = hooks.size();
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
    g_switches.failureAsked[static_cast<std::size_t>(id)] = true;
}

void SetCallPhase(CallPhase phase)
{
    if (phase == CallPhase::Any)
        throw std::invalid_argument("SetCallPhase: a call belongs to the run or to a survey");
    g_switches.phase = phase;
}

void BeforeCall(const std::string& name, std::function<void()> action)
{
    const detail::CallId id = KnownCall(name, "BeforeCall");
    const Hold hold(g_recordLock);
    detail::State().hooks.emplace_back(id, std::move(action));
    g_switches.hooksAsked = detail::State().hooks.size();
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
    return g_counts[static_cast<std::size_t>(KnownCall(name, "CallCount"))].all.load();
}

void RecordCalls(bool on)
{
    g_switches.recording = on;
}

void CountCalls(bool on)
{
    g_switches.counting = on;
}

} // namespace winmodel
