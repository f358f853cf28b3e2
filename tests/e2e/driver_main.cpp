// Drives zorvak_killer_gui.exe from outside, as a user would, and checks what it shows.
//
//   zorvak_e2e_driver dialog   EXE PROBE_DLL            [--pause FOLDER]
//   zorvak_e2e_driver infected EXE HELPER_FOLDER DRIVER [--pause FOLDER]
//   zorvak_e2e_driver release  EXE HELPER_FOLDER DRIVER [--pause FOLDER]
//   zorvak_e2e_driver demo     EXE                      [--pause FOLDER]
//   zorvak_e2e_driver scanner  SCANNER_EXE HELPER_FOLDER DRIVER
//   zorvak_e2e_driver witness  SCANNER_EXE HELPER_FOLDER
//   zorvak_e2e_driver witness32 SCANNER32_EXE HELPER_FOLDER
//
// Each also takes --patience N: every wait N times as long (for a program on an emulated CPU).
// Paths are Windows paths. Exit code 0 when every check passed, 1 when one failed, 2 on a
// wrong command line.
#include <string>
#include <vector>

#include "Scenarios.h"

namespace {

int Usage()
{
    PrintLine(L"usage: zorvak_e2e_driver dialog EXE PROBE_DLL | infected EXE HELPER_FOLDER DRIVER"
              L" | release EXE HELPER_FOLDER DRIVER | scanner SCANNER_EXE HELPER_FOLDER DRIVER | demo EXE"
              L" | witness SCANNER_EXE HELPER_FOLDER | witness32 SCANNER32_EXE HELPER_FOLDER"
              L" [--pause FOLDER] [--patience N]");
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::wstring> args;
    std::wstring pauseFolder;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--pause" && i + 1 < argc)
            pauseFolder = argv[++i];
        else if (arg == L"--patience" && i + 1 < argc)
            SetPatience(static_cast<DWORD>(_wtoi(argv[++i])));
        else
            args.push_back(argv[i]);
    }
    if (args.size() < 2)
        return Usage();
    const std::wstring& mode = args[0];
    const CPausePoints pauses(pauseFolder);
    CReport report;
    if (mode == L"dialog" && args.size() == 3)
        RunDialogChecks(args[1], args[2], pauses, report);
    else if (mode == L"infected" && args.size() == 4)
        RunInfectedChecks(args[1], args[2], args[3], pauses, report);
    else if (mode == L"scanner" && args.size() == 4)
        RunScannerChecks(args[1], args[2], args[3], report);
    else if (mode == L"witness" && args.size() == 3)
        RunWitnessChecks(args[1], args[2], report);
    else if (mode == L"witness32" && args.size() == 3)
        RunWitness32Checks(args[1], args[2], report);
    else if (mode == L"release" && args.size() == 4)
        RunReleaseChecks(args[1], args[2], args[3], pauses, report);
    else if (mode == L"demo" && args.size() == 2)
        RunDemo(args[1], pauses, report);
    else
        return Usage();
    PrintLine((report.Failures() == 0 ? L"all checks passed"
                                      : std::to_wstring(report.Failures()) + L" check(s) failed") +
              L" in " + std::to_wstring(report.ElapsedMs()) + L" ms");
    return report.Failures() == 0 ? 0 : 1;
}
