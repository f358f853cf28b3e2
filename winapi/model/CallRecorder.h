// The call record and the failure injection: every call of the layer goes through a
// CallRecorder.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <type_traits>

#include "CallNames.h"
#include "winmodel.h"

namespace winmodel::detail {

// What a call learns as it starts: its number among the calls of its name since Reset
// (counted also while recording is paused; 0 while counting is stopped and no failure is
// asked of its name), and whether the record is on.
struct CallStart {
    unsigned count;
    unsigned phaseCount; // its number among the calls of its name in the current phase
    CallPhase phase;
    bool recording;
    bool mayFail; // a failure is asked of calls of its name
};
CallStart StartCall(CallId id);
// Runs the action a test asked to run before this call, if any.
void RunHookBefore(CallId id);
// Reset has dropped every action and failure asked for, the counts and the phase.
void ForgetHooks();

// Records one call of the layer: construct at entry with the arguments, then leave
// through Return or Fail, which record the result. While recording is paused the call
// is only counted, so that the hot paths of the layer allocate nothing and take no lock.
// Any thread may make calls: the record and the failures asked for are shared under one
// lock, the counts and switches are atomic.
class CallRecorder {
public:
    template <class... Args> explicit CallRecorder(CallId id, Args... args) : m_id(id)
    {
        RunHookBefore(id);
        const CallStart start = StartCall(id);
        m_count = start.count;
        m_phaseCount = start.phaseCount;
        m_phase = start.phase;
        m_mayFail = start.mayFail;
        if (start.recording) {
            m_recording = true;
            m_call.name = CallName(id);
            m_call.args.reserve(sizeof...(args));
            (Add(args), ...);
        }
    }
    // Checks the call against the failures asked for; true when this one must fail.
    bool Injected(std::optional<DWORD> pid = std::nullopt) const;

    template <class R> R Return(R result)
    {
        if constexpr (std::is_pointer_v<R>)
            m_call.result = reinterpret_cast<std::uintptr_t>(result);
        else
            m_call.result = static_cast<std::uint64_t>(result);
        Finish();
        return result;
    }
    template <class R> R Fail(R result, DWORD error)
    {
        ::SetLastError(error);
        return Return(result);
    }
    // The call so far; while recording is paused it holds the name alone.
    const Call& Current() const
    {
        if (!m_recording)
            m_call.name = CallName(m_id);
        return m_call;
    }

private:
    void Add(const WCHAR* text) { m_call.texts.push_back(text ? std::u16string(text) : std::u16string()); }
    void Add(const char* text)
    {
        m_call.texts.push_back(text ? std::u16string(text, text + std::char_traits<char>::length(text))
                                    : std::u16string());
    }
    template <class T> void Add(T value)
    {
        if constexpr (std::is_pointer_v<T>)
            m_call.args.push_back(reinterpret_cast<std::uintptr_t>(value));
        else
            m_call.args.push_back(static_cast<std::uint64_t>(value));
    }
    void Finish();

    CallId m_id;
    unsigned m_count;
    unsigned m_phaseCount;
    CallPhase m_phase;
    bool m_mayFail = false;
    bool m_recording = false;
    mutable Call m_call;
};

} // namespace winmodel::detail
