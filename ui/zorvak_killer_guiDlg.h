// The main dialog: owns the scan engine, shows what it reports and starts a scan run.
#pragma once

#include "afxwin.h"
#include "resource.h"

#include "Interactive.h"
#include "VirusKiller.h"

class Czorvak_killer_guiDlg : public CDialogEx, public IInteractive {
public:
    explicit Czorvak_killer_guiDlg(CWnd* pParent = nullptr);
    ~Czorvak_killer_guiDlg() override;

    enum { IDD = IDD_MAIN_DIALOG };

    // IInteractive: both act at once, inside the engine's call.
    void AppendLog(const WCHAR* format, ...) override;
    void SetStatus(const WCHAR* format, ...) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnBnClickedScan();

    DECLARE_MESSAGE_MAP()

private:
    void AddAboutBoxItem();

    HICON m_hIcon;
    CEdit m_editLog;
    CString m_strLog; // the whole log since the dialog was built; it only grows
    CString m_strStatus;
    CVirusKiller m_virusKiller;
    CStatic m_staticStatus;
};
