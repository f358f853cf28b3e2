// Our small MFC-compatible class library over user32, in one include.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "AfxCmdTarget.h"
#include "AfxControls.h"
#include "AfxDataExchange.h"
#include "AfxDialog.h"
#include "AfxMenu.h"
#include "AfxMsgMap.h"
#include "AfxPaintDC.h"
#include "AfxShellManager.h"
#include "AfxString.h"
#include "AfxWinApp.h"
#include "AfxWnd.h"
