// Stands in for the worm's module: a DLL whose exported routine runs as the worm's threads
// do, until someone ends them.
#include <windows.h>

extern "C" __declspec(dllexport) DWORD WINAPI WormRoutine(LPVOID)
{
    Sleep(INFINITE);
    return 0;
}
