/*
 * The main dialog. It shows a log edit box that starts with a fixed notice, a status line, and a
 * scan button whose click passes the scanner member to RunScan. AppendLog and SetStatus format
 * their text with CString and push it to the controls at once, without a data exchange. It also
 * adds an About item to the system menu and draws its own icon while minimised.
 */
#include "zorvak_killer_guiDlg.h"

#include <cstdarg>

#include "AboutCommand.h"
#include "AboutDlg.h"
#include "MinimizedIcon.h"

// Ties the header's constant to the resource id, so the rule checked by the host tests matches the
// real menu item.
static_assert(kAboutBoxCommand == IDM_ABOUTBOX, "the About item has one id");

namespace {

// The first content of the log: two paragraphs, each opening with two ideographic spaces,
// and an empty line.
const WCHAR kNotice[] =
    L"　　Quelvar杀毒软件用户，仅开启主动防御中的木马行为防御功能即可有效防范、清除该病毒。\r\n"
    L"　　未使用Quelvar杀毒软件的用户，请可借助本专工具检测清除该病毒，并请在清除病毒后做好相关的防范工作以免"
    L"再次感染。\r\n"
    L"\r\n";

// Length limits applied through DDV_MaxChars to the log text and the status text.
const int kMaxLogChars = 0x8000;
const int kMaxStatusChars = 0x1000;

} // namespace

BEGIN_MESSAGE_MAP(Czorvak_killer_guiDlg, CDialogEx)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_BUTTON_SCAN, &Czorvak_killer_guiDlg::OnBnClickedScan)
END_MESSAGE_MAP()

Czorvak_killer_guiDlg::Czorvak_killer_guiDlg(CWnd* pParent)
    : CDialogEx(IDD_MAIN_DIALOG, pParent), m_virusKiller(this)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDI_MAIN_ICON);
    m_strLog += kNotice;
}

Czorvak_killer_guiDlg::~Czorvak_killer_guiDlg() = default;

void Czorvak_killer_guiDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_EDIT_LOG, m_editLog);
    DDX_Text(pDX, IDC_EDIT_LOG, m_strLog);
    DDV_MaxChars(pDX, m_strLog, kMaxLogChars);
    DDX_Text(pDX, IDC_STATIC_STATUS, m_strStatus);
    DDV_MaxChars(pDX, m_strStatus, kMaxStatusChars);
    DDX_Control(pDX, IDC_STATIC_STATUS, m_staticStatus);
}

BOOL Czorvak_killer_guiDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();

    AddAboutBoxItem();

    // The same icon serves as both the large and the small window icon.
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    return TRUE;
}

void Czorvak_killer_guiDlg::AddAboutBoxItem()
{
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu == nullptr) {
        return;
    }
    CString strAboutMenu;
    strAboutMenu.LoadString(IDS_ABOUTBOX);
    // No item is added when the string resource is missing or empty.
    if (!strAboutMenu.IsEmpty()) {
        pSysMenu->AppendMenu(MF_SEPARATOR);
        pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
    }
}

void Czorvak_killer_guiDlg::OnSysCommand(UINT nID, LPARAM)
{
    if (IsAboutBoxCommand(nID)) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        // Every other system command, such as close or minimise, goes to the default handling.
        Default();
    }
}

void Czorvak_killer_guiDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialogEx::OnPaint();
        return;
    }
    CPaintDC dc(this);
    // Lets the dialog erase the icon's background before the icon is drawn over it.
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    const IconOrigin origin =
        MinimizedIconOrigin(rect.right - rect.left, rect.bottom - rect.top, cxIcon, cyIcon);

    dc.DrawIcon(origin.x, origin.y, m_hIcon);
}

HCURSOR Czorvak_killer_guiDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void Czorvak_killer_guiDlg::OnBnClickedScan()
{
    RunScan(m_virusKiller);
}

void Czorvak_killer_guiDlg::AppendLog(const WCHAR* format, ...)
{
    CString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);

    m_strLog += text;
    // The whole log is sent again on every append, so each call costs time in proportion to the
    // log's length.
    m_editLog.SetWindowText(m_strLog);
}

void Czorvak_killer_guiDlg::SetStatus(const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    m_strStatus.FormatV(format, args);
    va_end(args);

    m_staticStatus.SetWindowText(m_strStatus);
}
