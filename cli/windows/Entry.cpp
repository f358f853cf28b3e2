/*
 * Passes the wide arguments after the program name to ScanMain, whose result is the exit status.
 */
#include <windows.h>

#include "ScanMain.h"

int wmain(int argc, wchar_t** argv)
{
    std::vector<WString> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    return ScanMain(args);
}
