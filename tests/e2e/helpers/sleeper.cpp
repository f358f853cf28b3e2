// Stands in for a process that just runs: copied as lsass.exe. Ends on its own after a
// while, so that a broken test run cannot leave it in the prefix for good.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    Sleep(10 * 60 * 1000);
    return 7;
}
