/*
 * Holds the texts the program is expected to show, plus one session's start and end checks. Launch
 * starts the process and polls until the main dialog shows or the process dies, then records the
 * dialog. Log, Status and ExpectProgramEnds all work on that recorded dialog, so Launch must have
 * succeeded first. CPausePoints::Pause hands control to the test script through a file handshake.
 */
#include "Session.h"

#include "RemoteDialog.h"

const wchar_t kNotice[] =
    L"\u3000\u3000Quelvar杀毒软件用户，仅开启主动防御中的木马行为防御功能即可有效防范、清除该病毒。\r\n"
    L"\u3000\u3000未使用Quelvar杀毒软件的用户，请可借助本专工具检测清除该病毒，并请在清除病毒后做好相关的防范"
    L"工作以免再次感染。"
    L"\r\n\r\n";
const wchar_t kAllClearLine[] = L"扫描完成，本次扫描没有发现病毒！\r\n";
const wchar_t kLiveVirusLine[] = L"发现病毒活体:清除病毒活体成功！\r\n";
const wchar_t kVirusFileLine[] = L"发现病毒文件:清除病毒文件成功！\r\n";
const wchar_t kVirusFileFailedLine[] = L"发现病毒文件:清除病毒文件失败！\r\n";

namespace {
// The script takes a screenshot meanwhile.
const DWORD kPauseTimeoutMs = 60000;
} // namespace

bool CSession::Launch(const std::wstring& exe)
{
    const DWORD started = GetTickCount();
    if (!m_process.Start(exe)) {
        m_report.Fail(L"the program starts");
        return false;
    }
    const DWORD processId = m_process.Id();
    HWND dialog = nullptr;
    // Polling also stops when the process exits, so a program that dies at start fails at once
    // instead of after the whole timeout.
    WaitUntil(
        [&] { return (dialog = FindDialog(processId, kMainCaption)) != nullptr || !m_process.IsRunning(); },
        kWindowTimeoutMs);
    m_dialog = dialog;
    PrintLine(L"      started in " + std::to_wstring(GetTickCount() - started) + L" ms");
    return m_report.Expect(m_dialog != nullptr, L"the main dialog (#32770, caption \"" +
                                                    std::wstring(kMainCaption) + L"\") appears");
}

void CSession::ExpectProgramEnds(const std::wstring& how)
{
    HWND dialog = m_dialog;
    m_report.Expect(WaitUntil([&] { return !IsWindow(dialog); }, kWindowTimeoutMs),
                    how + L": the main dialog is destroyed");
    DWORD exitCode = 0;
    // The process is waited for only after its window is gone. The exit code is checked only when
    // the process has ended, since otherwise it holds nothing meaningful.
    bool ended = m_process.WaitExit(kWindowTimeoutMs, exitCode);
    // The program's only way out returns 0; a crash would leave an exception code.
    if (m_report.Expect(ended, how + L": the process ends"))
        m_report.Expect(exitCode == 0,
                        how + L": the process ends with exit code 0 (" + std::to_wstring(exitCode) + L")");
}

std::wstring CSession::Log() const
{
    return ItemText(m_dialog, kLog);
}

std::wstring CSession::Status() const
{
    return ItemText(m_dialog, kStatus);
}

void CPausePoints::Pause(const std::wstring& name) const
{
    if (m_folder.empty())
        return;
    const std::wstring answer = m_folder + L"\\" + name + L".done";
    PrintLine(L"pause " + name);
    if (!WaitUntil([&] { return GetFileAttributesW(answer.c_str()) != INVALID_FILE_ATTRIBUTES; },
                   kPauseTimeoutMs))
        PrintLine(L"FAIL  no answer to pause " + name + L" (" + answer + L") in " +
                  std::to_wstring(Patient(kPauseTimeoutMs)) + L" ms");
    // Removing the answer lets a later pause of the same name wait again.
    DeleteFileW(answer.c_str());
}
