// Holds a file open as a loaded driver's image is held: readers may share it, nobody may
// write, rename or delete it. holder FILE READY: READY appears once FILE is open. Ends on
// its own after a while, so that a broken run cannot hold the file for good.
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready == INVALID_HANDLE_VALUE)
        return 4;
    CloseHandle(ready);
    Sleep(10 * 60 * 1000);
    CloseHandle(file);
    return 0;
}
