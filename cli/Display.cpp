#include "Display.h"

#include "ShownText.h"

// A pipe gets the same as a terminal: a name must not forge lines for a script either.
void WriteLine(Stream stream, const WString& line)
{
    WriteText(stream, EscapeControls(line) + TEXT("\n"));
}

void ShowError(const WString& message)
{
    WriteLine(Stream::Err, TEXT("zorvak-scan: ") + message);
}
