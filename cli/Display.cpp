#include "Display.h"

#include "ShownText.h"

WString Shown(Stream stream, const WString& text)
{
    return IsTerminal(stream) ? EscapeControls(text) : text;
}

void WriteLine(Stream stream, const WString& line)
{
    WriteText(stream, Shown(stream, line) + TEXT("\n"));
}

void ShowError(const WString& message)
{
    WriteLine(Stream::Err, TEXT("zorvak-scan: ") + message);
}
