// The application object of Ambrel.

#include "Ambrel.h"

#include "BoardTestDlg.h"

BEGIN_MESSAGE_MAP(CBoardTestApp, CWinApp)
    ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CBoardTestApp::CBoardTestApp()
{
}

CBoardTestApp::~CBoardTestApp()
{
}

// The one application object. It has no name of its own, so the framework names the program
// after its executable.
CBoardTestApp theApp;

BOOL CBoardTestApp::InitInstance()
{
    Enable3dControlsStatic();

    CBoardTestDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // The dialog was the whole program: returning FALSE skips the message loop and ends it.
    return FALSE;
}
