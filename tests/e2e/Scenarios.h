// The driver's scenarios; each returns the number of failed checks.
#pragma once

#include <string>

#include "Report.h"
#include "Session.h"

// The program on a clean machine: start, scans, system menu, About box, ways to end.
void RunDialogChecks(const std::wstring& exe, const std::wstring& probeDll, const CPausePoints& pauses,
                     CReport& report);

// The program on a machine with a live counterfeit lsass.exe and a worm driver.
void RunInfectedChecks(const std::wstring& exe, const std::wstring& helperFolder, const std::wstring& fixture,
                       const CPausePoints& pauses, CReport& report);

// zorvak-scan.exe on the same machine: detect-only, a removal run, the quarantine list, restore.
void RunScannerChecks(const std::wstring& scanner, const std::wstring& helperFolder,
                      const std::wstring& fixture, CReport& report);

// zorvak-scan.exe against a stand-in services.exe with two threads in a module of a worm name.
void RunWitnessChecks(const std::wstring& scanner, const std::wstring& helperFolder, CReport& report);
// The 32-bit release's scanner against the same stand-in, detect-only, as far as the platform lets it.
void RunWitness32Checks(const std::wstring& scanner, const std::wstring& helperFolder, CReport& report);

// The 32-bit release on the same infected machine, its drivers in SysWOW64; started once.
void RunReleaseChecks(const std::wstring& exe, const std::wstring& helperFolder, const std::wstring& fixture,
                      const CPausePoints& pauses, CReport& report);

// For the run command: start, one scan, print the log, pause, exit.
void RunDemo(const std::wstring& exe, const CPausePoints& pauses, CReport& report);
