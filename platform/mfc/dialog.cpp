// Modal dialogs from templates. The window is attached to its CDialog when WM_INITDIALOG arrives,
// which is the first message the dialog procedure receives.
#include <afxwin.h>

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd *pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    auto *dialog = reinterpret_cast<CDialog *>(lParam);
    if (dialog == nullptr || FromHandlePermanent(hWnd) != nullptr)
        return FALSE;
    dialog->SubclassWindow(hWnd);
    return dialog->OnInitDialog();
}

// Without a parent the main window owns the dialog (unless the dialog is the main window).
INT_PTR CDialog::DoModal()
{
    CWnd *owner = m_pParentWnd;
    if (owner == nullptr && AfxGetMainWnd() != this)
        owner = AfxGetMainWnd();
    HWND hOwner = owner ? owner->m_hWnd : nullptr;
    return ::DialogBoxParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_nIDTemplate), hOwner, &CDialog::DialogProc,
                             reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(int nResult)
{
    ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange exchange(this, bSaveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange *) {}
