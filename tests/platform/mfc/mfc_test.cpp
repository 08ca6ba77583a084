// The dialog framework: message maps, command routing, the modal dialog's life, the system menu,
// timers and painting, as a dialog-based program uses them.
#include <afxwin.h>

#include "../win32/user32/test_resources.h"

#include <ntsim/window_test.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <vector>

namespace {

class CTestApp : public CWinApp {
public:
    int m_nHelpCommands = 0;

protected:
    afx_msg void OnHelpCommand() { ++m_nHelpCommands; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
    ON_COMMAND(ID_HELP, OnHelpCommand)
END_MESSAGE_MAP()

CTestApp theApp;

// A dialog in the shape that programs write theirs.
class CPanelDlg : public CDialog {
public:
    explicit CPanelDlg(CWnd *pParent = nullptr) : CDialog(IDD_PANEL, pParent)
    {
        m_hIcon = AfxGetApp()->LoadIcon(IDI_APP);
    }

    std::function<void(CPanelDlg &)> m_script; // runs inside the dialog's modal loop
    std::vector<int> m_clicks;
    std::vector<UINT> m_sysCommands;
    std::vector<UINT_PTR> m_ticks;
    int m_nInitDialog = 0;
    int m_nOK = 0;
    HICON m_hIcon;
    bool m_bDrawIconic = true;

    virtual BOOL OnInitDialog()
    {
        CDialog::OnInitDialog();
        ++m_nInitDialog;
        CMenu *pSysMenu = GetSystemMenu(FALSE);
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUT);
        if (pSysMenu != nullptr && !strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, 0x0010, strAboutMenu);
        }
        SetIcon(m_hIcon, TRUE);
        SetIcon(m_hIcon, FALSE);
        if (m_script)
            ntsim::test::WhenModal([this](HWND) {
                m_script(*this);
                if (m_hWnd != nullptr && ntsim::test::ActiveModal() == m_hWnd)
                    EndDialog(-2);
            });
        return TRUE;
    }

protected:
    virtual void OnOK()
    {
        ++m_nOK;
        CDialog::OnOK();
    }
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam)
    {
        m_sysCommands.push_back(nID);
        if ((nID & 0xFFF0) == 0x0010)
            return;
        CDialog::OnSysCommand(nID, lParam);
    }
    afx_msg void OnPaint()
    {
        if (IsIconic() && m_bDrawIconic) {
            CPaintDC dc(this);
            SendMessage(WM_ICONERASEBKGND, (WPARAM)dc.GetSafeHdc(), 0);
            int cxIcon = GetSystemMetrics(SM_CXICON);
            int cyIcon = GetSystemMetrics(SM_CYICON);
            CRect rect;
            GetClientRect(&rect);
            int x = (rect.Width() - cxIcon + 1) / 2;
            int y = (rect.Height() - cyIcon + 1) / 2;
            dc.DrawIcon(x, y, m_hIcon);
        } else {
            CDialog::OnPaint();
        }
    }
    afx_msg HCURSOR OnQueryDragIcon() { return (HCURSOR)m_hIcon; }
    afx_msg void OnTimer(UINT nIDEvent) { m_ticks.push_back(nIDEvent); } // the older UINT form
    afx_msg void OnAInput() { m_clicks.push_back(IDC_A_INPUT); }
    afx_msg void OnBOutput() { m_clicks.push_back(IDC_B_OUTPUT); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPanelDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_A_INPUT, OnAInput)
    ON_BN_CLICKED(IDC_B_OUTPUT, OnBOutput)
END_MESSAGE_MAP()

class MfcTest : public ::testing::Test {
protected:
    void SetUp() override { ntsim::test::Desktop(); }
    ntsim::VirtualClock clock;
};

} // namespace

TEST_F(MfcTest, ClicksReachTheirHandlersThroughTheMessageMap)
{
    CPanelDlg dlg;
    dlg.m_script = [](CPanelDlg &d) {
        ntsim::test::ClickControl(d.m_hWnd, IDC_A_INPUT);
        ntsim::test::ClickControl(d.m_hWnd, IDC_B_OUTPUT);
        ntsim::test::ClickControl(d.m_hWnd, IDC_A_OUTPUT); // no entry: nothing happens
        ntsim::test::ClickControl(d.m_hWnd, IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_clicks, (std::vector<int>{IDC_A_INPUT, IDC_B_OUTPUT}));
    EXPECT_EQ(dlg.m_nInitDialog, 1);
    EXPECT_EQ(dlg.m_nOK, 1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(MfcTest, EscapeAndCloseTakeTheDefaultCancel)
{
    for (int way = 0; way < 2; ++way) {
        CPanelDlg dlg;
        dlg.m_script = [way](CPanelDlg &d) {
            if (way == 0)
                ntsim::test::PressKey(d.m_hWnd, Qt::Key_Escape);
            else
                d.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
            QCoreApplication::processEvents();
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.m_nOK, 0);
    }
}

TEST_F(MfcTest, ControlObjectsAreKeptForTheWindowsLife)
{
    CPanelDlg dlg;
    dlg.m_script = [](CPanelDlg &d) {
        CWnd *led = d.GetDlgItem(IDC_LED);
        ASSERT_NE(led, nullptr);
        EXPECT_EQ(d.GetDlgItem(IDC_LED), led);
        auto *button = dynamic_cast<CButton *>(d.GetDlgItem(IDC_A_INPUT));
        ASSERT_NE(button, nullptr);
        button->SetCheck(BST_CHECKED);
        EXPECT_EQ(button->GetCheck(), BST_CHECKED);
        HICON green = AfxGetApp()->LoadIcon(IDI_GREEN);
        ((CButton *)led)->SetIcon(green);
        EXPECT_EQ(((CButton *)led)->GetIcon(), green);
        led->EnableWindow(FALSE);
        EXPECT_FALSE(led->IsWindowEnabled());
        d.GetDlgItem(IDC_STATUS)->SetWindowText("status");
        CString text;
        d.GetDlgItem(IDC_STATUS)->GetWindowText(text);
        EXPECT_EQ(text, "status");
        EXPECT_EQ(d.GetDlgItem(4242), nullptr);
    };
    dlg.DoModal();
}

TEST_F(MfcTest, TimersArriveAsOnTimer)
{
    CPanelDlg dlg;
    dlg.m_script = [this](CPanelDlg &d) {
        d.SetTimer(1, 5500, nullptr);
        clock.Advance(11000);
        EXPECT_EQ(d.m_ticks, (std::vector<UINT_PTR>{1, 1}));
        d.KillTimer(1);
        clock.Advance(11000);
        EXPECT_EQ(d.m_ticks.size(), 2u);
    };
    dlg.DoModal();
}

TEST_F(MfcTest, CommandsWithoutAWindowHandlerGoToTheApplication)
{
    CPanelDlg dlg;
    dlg.m_script = [](CPanelDlg &d) { d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0); };
    int before = theApp.m_nHelpCommands;
    dlg.DoModal();
    EXPECT_EQ(theApp.m_nHelpCommands, before + 1);
}
