// The Windows directory of a host test: set in the environment, and the file layer told to
// read it again (it reads it once, not per open).
#pragma once

#include <cstdlib>
#include <string>

#include "winmodel_beneath.h"

inline void SetSystemRoot(const std::string& path)
{
    ::setenv("SystemRoot", path.c_str(), 1);
    winmodel::WindowsDirectoryChanged();
}

inline void ClearSystemRoot()
{
    ::unsetenv("SystemRoot");
    winmodel::WindowsDirectoryChanged();
}
