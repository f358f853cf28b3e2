// The engine's only way to the user.
#pragma once

#include <windows.h>

class IInteractive {
public:
    // Appends the formatted text to the log exactly as formatted; %s takes a wide string.
    virtual void AppendLog(const WCHAR* format, ...) = 0;
    // Replaces the status line with the formatted text.
    virtual void SetStatus(const WCHAR* format, ...) = 0;

protected:
    ~IInteractive() = default;
};
