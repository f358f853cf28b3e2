// Stands in for an infected services.exe (copied under that name): loads the module that lies
// beside it under a worm name, starts two threads in its routine and one of its own, writes
// "WORM1 WORM2 OTHER" (thread ids) to threads.txt beside it, and waits.
#include <windows.h>

#include <string>

namespace {

DWORD WINAPI OwnRoutine(LPVOID)
{
    Sleep(INFINITE);
    return 0;
}

DWORD Start(LPTHREAD_START_ROUTINE routine)
{
    DWORD id = 0;
    const HANDLE thread = CreateThread(nullptr, 0, routine, nullptr, 0, &id);
    if (thread == nullptr)
        return 0;
    CloseHandle(thread);
    return id;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder = self;
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1);

    const HMODULE module = LoadLibraryW((folder + L"kernel32.dll.aslr.7").c_str());
    if (module == nullptr)
        return 2;
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "WormRoutine")));
    if (routine == nullptr)
        return 3;
    const std::string ids = std::to_string(Start(routine)) + " " + std::to_string(Start(routine)) + " " +
                            std::to_string(Start(OwnRoutine));
    // Written aside and renamed: the driver never reads half a file.
    const std::wstring partial = folder + L"threads.tmp";
    const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE)
        return 4;
    WriteFile(file, ids.data(), static_cast<DWORD>(ids.size()), &written, nullptr);
    CloseHandle(file);
    if (!MoveFileW(partial.c_str(), (folder + L"threads.txt").c_str()))
        return 5;
    Sleep(INFINITE);
    return 0;
}
