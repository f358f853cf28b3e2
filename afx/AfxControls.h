// Wrappers of the standard controls a dialog binds through DDX_Control.
#pragma once

#include "AfxWnd.h"

class CEdit : public CWnd {};

class CStatic : public CWnd {};
