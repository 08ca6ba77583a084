// Ambrel: the board test program. The application object runs the test dialog and ends with it.
#pragma once

#include <afxwin.h>

#include "resource.h"

class CBoardTestApp : public CWinApp
{
public:
    CBoardTestApp();
    virtual ~CBoardTestApp();

    virtual BOOL InitInstance();

protected:
    DECLARE_MESSAGE_MAP()
};
