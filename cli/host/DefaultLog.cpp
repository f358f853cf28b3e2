/*
 * Outside Windows no default log path exists, so a live removal opens no log.
 */
#include "DefaultLog.h"

std::optional<WString> DefaultLogPath()
{
    return std::nullopt;
}
