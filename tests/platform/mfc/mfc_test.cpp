// The dialog framework: message maps, command routing, the modal dialog's life, the system menu,
// timers and painting, as a dialog-based program uses them.
#include <afxwin.h>

#include "../win32/user32/test_resources.h"

#include <ntsim/msgbox.h>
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

// A box on a template of its own, with the framework's OK and Cancel.
class CSmallDlg : public CDialog {
public:
    CSmallDlg() : CDialog(IDD_SMALL) {}
};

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
    INT_PTR m_nAboutResult = 0;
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
        if ((nID & 0xFFF0) == 0x0010) {
            CSmallDlg about;
            m_nAboutResult = about.DoModal();
            return;
        }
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

TEST_F(MfcTest, AboutBoxFromTheSystemMenuRunsOverTheMainWindowWhileItsTimerGoesOn)
{
    CPanelDlg dlg;
    theApp.m_pMainWnd = &dlg;
    HWND aboutParent = nullptr, panel = nullptr;
    BOOL mainEnabled = TRUE;
    size_t ticksInAbout = 0;
    dlg.m_script = [&](CPanelDlg &d) {
        panel = d.m_hWnd;
        d.SetTimer(1, 5500, nullptr);
        ntsim::test::WhenModal([&](HWND about) {
            aboutParent = ::GetParent(about);
            mainEnabled = d.IsWindowEnabled();
            clock.Advance(11000);
            ticksInAbout = d.m_ticks.size();
            ntsim::test::PressKey(about, Qt::Key_Escape);
        });
        ntsim::test::PressKey(d.m_hWnd, Qt::Key_Space, Qt::AltModifier);
        QCoreApplication::processEvents();
        ASSERT_TRUE(ntsim::test::ChooseSystemMenuItem("About Panel..."));
        QCoreApplication::processEvents();
        EXPECT_TRUE(d.IsWindowEnabled());
        // The standard commands go on to default processing: Close ends the dialog as Escape does.
        d.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        QCoreApplication::processEvents();
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr); // cleared when its window went
    EXPECT_EQ(dlg.m_nAboutResult, IDCANCEL);
    EXPECT_NE(panel, nullptr);
    EXPECT_EQ(aboutParent, panel); // no parent given: the main window owns it
    EXPECT_FALSE(mainEnabled);
    EXPECT_EQ(ticksInAbout, 2u);
    EXPECT_EQ(dlg.m_sysCommands, (std::vector<UINT>{SC_KEYMENU, 0x0010, SC_CLOSE}));
}

TEST_F(MfcTest, SystemMenuEndsWithTheAppendedItemAndTheIconsAreSet)
{
    CPanelDlg dlg;
    dlg.m_script = [](CPanelDlg &d) {
        CMenu *menu = d.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(CMenu::FromHandle(menu->m_hMenu), menu);
        const UINT count = menu->GetMenuItemCount();
        ASSERT_GE(count, 2u);
        EXPECT_EQ(menu->GetMenuItemID(int(count) - 2), 0u); // the separator
        EXPECT_EQ(menu->GetMenuItemID(int(count) - 1), 0x0010u);
        char text[64];
        menu->GetMenuString(0x0010, text, sizeof text, MF_BYCOMMAND);
        EXPECT_STREQ(text, "&About Panel...");
        EXPECT_EQ(d.GetIcon(TRUE), d.m_hIcon);
        EXPECT_EQ(d.GetIcon(FALSE), d.m_hIcon);
    };
    dlg.DoModal();
}

TEST_F(MfcTest, MinimisedDialogPaintsItsIconThroughCPaintDCAndDragsIt)
{
    CPanelDlg dlg;
    dlg.m_script = [](CPanelDlg &d) {
        ntsim::test::SetIconic(d.m_hWnd, true, QSize(36, 36));
        ntsim::test::Painting painting = ntsim::test::PaintWindow(d.m_hWnd);
        EXPECT_TRUE(painting.backgroundErased);
        ASSERT_EQ(painting.icons.size(), 1u);
        EXPECT_EQ(painting.icons[0].x, 2);
        EXPECT_EQ(painting.icons[0].y, 2);
        EXPECT_EQ(painting.icons[0].icon, d.m_hIcon);
        EXPECT_EQ(d.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(d.m_hIcon));
        ntsim::test::SetIconic(d.m_hWnd, false);
        EXPECT_TRUE(ntsim::test::PaintWindow(d.m_hWnd).icons.empty());
    };
    dlg.DoModal();
}

TEST_F(MfcTest, F1IsTheHelpCommandOfTheMainWindowWhichTheApplicationTakes)
{
    CPanelDlg dlg;
    theApp.m_pMainWnd = &dlg;
    dlg.m_script = [](CPanelDlg &d) { ntsim::test::PressKey(d.m_hWnd, Qt::Key_F1); };
    const int before = theApp.m_nHelpCommands;
    dlg.DoModal();
    EXPECT_EQ(theApp.m_nHelpCommands, before + 1);
}

TEST(MfcString, FormatPrintsAndLoadStringReadsTheProgramsStrings)
{
    CString text;
    text.Format("Port_A(%x), Port_B(%x), Port_C(%x)", 0x01, 0x80, 0xFF);
    EXPECT_EQ(text, "Port_A(1), Port_B(80), Port_C(ff)");
    std::string wide(3000, 'x');
    text.Format("%s-%d", wide.c_str(), 7);
    EXPECT_EQ(text.GetLength(), 3002);
    EXPECT_TRUE(text.LoadString(IDS_ABOUT));
    EXPECT_EQ(text, "&About Panel...");
    EXPECT_FALSE(text.LoadString(IDS_ABOUT + 1));
    EXPECT_TRUE(text.IsEmpty());
}

TEST(MfcApp, ApplicationIsTheOneObjectNamedAfterTheExecutable)
{
    EXPECT_EQ(AfxGetApp(), &theApp);
    EXPECT_STREQ(theApp.m_pszAppName, "mfc_test");
    EXPECT_STREQ(theApp.m_pszExeName, "mfc_test");
    EXPECT_TRUE(theApp.Enable3dControlsStatic());
    EXPECT_EQ(AfxGetInstanceHandle(), GetModuleHandleA(nullptr));
    // The framework's own boxes are titled with the application's name.
    ntsim::MessageBoxRecorder boxes;
    theApp.CWinApp::OnHelp();
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].title, "mfc_test");
}
