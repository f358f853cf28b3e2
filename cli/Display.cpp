#include "Display.h"

#include "ShownText.h"

// A pipe gets the same as a terminal: a name must not forge lines for a script either.
WString Shown(Stream /*stream*/, const WString& text)
{
    return EscapeControls(text);
}

void WriteLine(Stream stream, const WString& line)
{
    WriteText(stream, Shown(stream, line) + TEXT("\n"));
}

void ShowError(const WString& message)
{
    WriteLine(Stream::Err, TEXT("zorvak-scan: ") + message);
}
