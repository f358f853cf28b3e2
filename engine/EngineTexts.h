// Every text the engine shows the user, as the system gives them.
#pragma once

#include <windows.h>

// Closing line of a run in which neither live phase found anything.
inline constexpr WCHAR kAllClearLine[] = TEXT("扫描完成，本次扫描没有发现病毒！\r\n");
// Closing line of the live phase when it acted on a counterfeit process or an injected module.
inline constexpr WCHAR kLiveVirusLine[] = TEXT("发现病毒活体:清除病毒活体成功！\r\n");
// Closing line of the live phase when an act of it failed: a counterfeit not opened or
// terminated, a services.exe not opened, OpenThread not found, a thread not terminated.
inline constexpr WCHAR kLiveVirusFailedLine[] = TEXT("发现病毒活体:清除病毒活体失败！\r\n");
// Closing line of the sweep when it judged a driver file infected.
inline constexpr WCHAR kFileLine[] = TEXT("发现病毒文件:清除病毒文件成功！\r\n");
// Closing line of the sweep when an infected file could be neither renamed nor deleted.
inline constexpr WCHAR kFileFailedLine[] = TEXT("发现病毒文件:清除病毒文件失败！\r\n");
// Status line for each file the sweep examines; %s is its full path.
inline constexpr WCHAR kScanningStatus[] = TEXT("扫描文件 %s");
