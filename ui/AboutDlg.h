// The About box: the program's title and copyright, and an OK button.
#pragma once

#include "afxwin.h"
#include "resource.h"

class CAboutDlg : public CDialogEx {
public:
    CAboutDlg();
    ~CAboutDlg() override;

    enum { IDD = IDD_ABOUTBOX };

    DECLARE_MESSAGE_MAP()
};
