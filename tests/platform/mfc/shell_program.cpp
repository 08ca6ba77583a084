// A dialog-based program on the framework's own entry point: its application object runs one
// dialog modally (which ends itself on its first timer tick) and returns FALSE.
#include <afxwin.h>

#include "../win32/user32/test_resources.h"

#include <cstdio>

namespace {

class CShellDlg : public CDialog {
public:
    CShellDlg() : CDialog(IDD_SMALL) {}

protected:
    virtual BOOL OnInitDialog()
    {
        CDialog::OnInitDialog();
        SetTimer(1, 10, nullptr);
        return TRUE;
    }
    afx_msg void OnTimer(UINT_PTR) { EndDialog(IDOK); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CShellDlg, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

class CShellApp : public CWinApp {
public:
    virtual BOOL InitInstance()
    {
        Enable3dControlsStatic();
        CShellDlg dlg;
        m_pMainWnd = &dlg;
        INT_PTR result = dlg.DoModal();
        std::printf("%s: dialog %d, main window %s\n", m_pszAppName, int(result), m_pMainWnd ? "kept" : "cleared");
        return FALSE;
    }
    virtual int ExitInstance()
    {
        std::printf("exit processing\n");
        return CWinApp::ExitInstance();
    }
};

CShellApp theApp;

} // namespace
