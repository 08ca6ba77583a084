// The test dialog: start-up, the direction choice, the board description, the enabling of the
// controls for the stopped and the polling state, the system menu and the minimised window.

#include "BoardTestDlg.h"

#include "AboutDlg.h"

// Control-word fields: each one set makes its port an input. The mode-set bit stays on and the
// mode bits stay off, so the word is always one of the eight simple input/output words.
enum
{
    CW_ALL_INPUT     = 0x9B,
    CW_PORTA_INPUT   = 0x10,
    CW_PORTB_INPUT   = 0x02,
    CW_PORTC_INPUT   = 0x09,
};

const CBoardTestDlg::PORT_CONTROLS CBoardTestDlg::s_ports[CBoardTestDlg::PORT_COUNT] =
{
    { 0, CW_PORTA_INPUT, IDC_LED_A0, &CBoardTestDlg::m_pPortAInput, &CBoardTestDlg::m_pPortAOutput,
      &CBoardTestDlg::m_bPortAOutput, &CBoardTestDlg::m_ucPortA, &CBoardTestDlg::m_pLedA,
      &CBoardTestDlg::m_bLedA, &CBoardTestDlg::UpdateLedsA, &CBoardTestDlg::ToggleLedA },
    { 1, CW_PORTB_INPUT, IDC_LED_B0, &CBoardTestDlg::m_pPortBInput, &CBoardTestDlg::m_pPortBOutput,
      &CBoardTestDlg::m_bPortBOutput, &CBoardTestDlg::m_ucPortB, &CBoardTestDlg::m_pLedB,
      &CBoardTestDlg::m_bLedB, &CBoardTestDlg::UpdateLedsB, &CBoardTestDlg::ToggleLedB },
    { 2, CW_PORTC_INPUT, IDC_LED_C0, &CBoardTestDlg::m_pPortCInput, &CBoardTestDlg::m_pPortCOutput,
      &CBoardTestDlg::m_bPortCOutput, &CBoardTestDlg::m_ucPortC, &CBoardTestDlg::m_pLedC,
      &CBoardTestDlg::m_bLedC, &CBoardTestDlg::UpdateLedsC, &CBoardTestDlg::ToggleLedC },
};

CBoardTestDlg::CBoardTestDlg(CWnd* pParent /*=NULL*/)
    : CDialog(CBoardTestDlg::IDD, pParent)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
    m_hLedOn = AfxGetApp()->LoadIcon(IDI_LED_ON);
    m_hLedOff = AfxGetApp()->LoadIcon(IDI_LED_OFF);

    // The rest is settled by OnInitDialog; until then nothing may be left undefined.
    m_pPortAInput = m_pPortAOutput = NULL;
    m_pPortBInput = m_pPortBOutput = NULL;
    m_pPortCInput = m_pPortCOutput = NULL;
    m_pStart = m_pStop = m_pSetDirection = NULL;
    for (int i = 0; i < 8; i++)
    {
        m_pLedA[i] = m_pLedB[i] = m_pLedC[i] = NULL;
        m_bLedA[i] = m_bLedB[i] = m_bLedC[i] = 0;
    }
    m_ucControlWord = CW_ALL_INPUT;
    m_ucPortA = m_ucPortB = m_ucPortC = 0;
    m_pStatus = NULL;
    m_bBoardOpen = FALSE;
    m_bPolling = FALSE;
    m_bPortAOutput = m_bPortBOutput = m_bPortCOutput = FALSE;
    m_hBoard = NULL;
    m_bInPoll = FALSE;
}

void CBoardTestDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

BEGIN_MESSAGE_MAP(CBoardTestDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_PORTA_INPUT, OnPortAInput)
    ON_BN_CLICKED(IDC_PORTA_OUTPUT, OnPortAOutput)
    ON_BN_CLICKED(IDC_PORTB_INPUT, OnPortBInput)
    ON_BN_CLICKED(IDC_PORTB_OUTPUT, OnPortBOutput)
    ON_BN_CLICKED(IDC_PORTC_INPUT, OnPortCInput)
    ON_BN_CLICKED(IDC_PORTC_OUTPUT, OnPortCOutput)
    ON_BN_CLICKED(IDC_SET_DIRECTION, OnSetPortDirection)
    ON_BN_CLICKED(IDC_BOARD_INFO, OnBoardInfo)
    ON_BN_CLICKED(IDC_LED_A0, OnLedA0)
    ON_BN_CLICKED(IDC_LED_A1, OnLedA1)
    ON_BN_CLICKED(IDC_LED_A2, OnLedA2)
    ON_BN_CLICKED(IDC_LED_A3, OnLedA3)
    ON_BN_CLICKED(IDC_LED_A4, OnLedA4)
    ON_BN_CLICKED(IDC_LED_A5, OnLedA5)
    ON_BN_CLICKED(IDC_LED_A6, OnLedA6)
    ON_BN_CLICKED(IDC_LED_A7, OnLedA7)
    ON_BN_CLICKED(IDC_LED_B0, OnLedB0)
    ON_BN_CLICKED(IDC_LED_B1, OnLedB1)
    ON_BN_CLICKED(IDC_LED_B2, OnLedB2)
    ON_BN_CLICKED(IDC_LED_B3, OnLedB3)
    ON_BN_CLICKED(IDC_LED_B4, OnLedB4)
    ON_BN_CLICKED(IDC_LED_B5, OnLedB5)
    ON_BN_CLICKED(IDC_LED_B6, OnLedB6)
    ON_BN_CLICKED(IDC_LED_B7, OnLedB7)
    ON_BN_CLICKED(IDC_LED_C0, OnLedC0)
    ON_BN_CLICKED(IDC_LED_C1, OnLedC1)
    ON_BN_CLICKED(IDC_LED_C2, OnLedC2)
    ON_BN_CLICKED(IDC_LED_C3, OnLedC3)
    ON_BN_CLICKED(IDC_LED_C4, OnLedC4)
    ON_BN_CLICKED(IDC_LED_C5, OnLedC5)
    ON_BN_CLICKED(IDC_LED_C6, OnLedC6)
    ON_BN_CLICKED(IDC_LED_C7, OnLedC7)
    ON_BN_CLICKED(IDC_START, OnStart)
    ON_BN_CLICKED(IDC_STOP, OnStop)
    ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL CBoardTestDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // The About item's id must leave the four low bits free: the system uses them.
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != NULL)
    {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty())
        {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_pPortAInput = (CButton*)GetDlgItem(IDC_PORTA_INPUT);
    m_pPortAOutput = (CButton*)GetDlgItem(IDC_PORTA_OUTPUT);
    m_pPortBInput = (CButton*)GetDlgItem(IDC_PORTB_INPUT);
    m_pPortBOutput = (CButton*)GetDlgItem(IDC_PORTB_OUTPUT);
    m_pPortCInput = (CButton*)GetDlgItem(IDC_PORTC_INPUT);
    m_pPortCOutput = (CButton*)GetDlgItem(IDC_PORTC_OUTPUT);
    m_pStart = (CButton*)GetDlgItem(IDC_START);
    m_pStop = (CButton*)GetDlgItem(IDC_STOP);
    m_pSetDirection = (CButton*)GetDlgItem(IDC_SET_DIRECTION);

    m_pPortAInput->SetCheck(1);
    m_pPortBInput->SetCheck(1);
    m_pPortCInput->SetCheck(1);

    for (int i = 0; i < 8; i++)
    {
        m_pLedA[i] = (CButton*)GetDlgItem(IDC_LED_A0 + i);
        m_pLedB[i] = (CButton*)GetDlgItem(IDC_LED_B0 + i);
        m_pLedC[i] = (CButton*)GetDlgItem(IDC_LED_C0 + i);
    }
    for (int nPort = 0; nPort < PORT_COUNT; nPort++)
        ShowLeds(s_ports[nPort], 0);

    m_bPortAOutput = m_bPortBOutput = m_bPortCOutput = FALSE;
    m_ucPortA = m_ucPortB = m_ucPortC = 0;
    m_ucControlWord = CW_ALL_INPUT;

    m_pStatus = GetDlgItem(IDC_STATUS);
    m_hBoard = NULL;

    m_hBoard = Zarn_OpenBoard(0);
    if (m_hBoard == INVALID_HANDLE_VALUE)
    {
        m_pStatus->SetWindowText("Error - could not open device zarn0");
        m_bBoardOpen = FALSE;
    }
    else
    {
        m_bBoardOpen = TRUE;
        ShowBoardInfo();
    }

    m_bPolling = FALSE;
    EnableStoppedControls();

    return TRUE;
}

void CBoardTestDlg::ShowBoardInfo()
{
    _Zarn_BOARD_INFO info = Zarn_GetBoardInfo(m_hBoard);

    CString strStatus;
    strStatus.Format("Device zarn0 opened and operating: Base(%x), IRQ(%d), AdapterID(%x), "
                     "Enabled(%x), Direction(%x), Slot(%d)",
                     (unsigned int)info.Base, (int)info.IRQ, (unsigned int)info.AdapterID,
                     (unsigned int)info.Enabled, (unsigned int)info.Direction, (int)info.Slot);
    m_pStatus->SetWindowText(strStatus);
}

void CBoardTestDlg::ChooseDirection(const PORT_CONTROLS& port, BOOL bOutput)
{
    CButton* pChosen = this->*(bOutput ? port.pOutput : port.pInput);
    CButton* pOther = this->*(bOutput ? port.pInput : port.pOutput);
    pChosen->SetCheck(1);
    pOther->SetCheck(0);

    this->*port.pbOutput = (BYTE)bOutput;
    if (bOutput)
        m_ucControlWord &= (BYTE)~port.ucInputField;
    else
        m_ucControlWord |= port.ucInputField;
}

void CBoardTestDlg::OnPortAInput()  { ChooseDirection(s_ports[PORT_A], FALSE); }
void CBoardTestDlg::OnPortAOutput() { ChooseDirection(s_ports[PORT_A], TRUE); }
void CBoardTestDlg::OnPortBInput()  { ChooseDirection(s_ports[PORT_B], FALSE); }
void CBoardTestDlg::OnPortBOutput() { ChooseDirection(s_ports[PORT_B], TRUE); }
void CBoardTestDlg::OnPortCInput()  { ChooseDirection(s_ports[PORT_C], FALSE); }
void CBoardTestDlg::OnPortCOutput() { ChooseDirection(s_ports[PORT_C], TRUE); }

void CBoardTestDlg::OnSetPortDirection()
{
    if (!m_bBoardOpen || m_bPolling)
        return;

    CString strStatus;
    if (Zarn_SetDirection(m_hBoard, m_ucControlWord))
        strStatus.Format("OnSetPortDirection()  - %x", (unsigned int)m_ucControlWord);
    else
        strStatus.Format("OnSetPortDirection(result was FALSE)  - %x", (unsigned int)m_ucControlWord);
    m_pStatus->SetWindowText(strStatus);
}

void CBoardTestDlg::OnBoardInfo()
{
    if (!m_bBoardOpen)
        return;
    ShowBoardInfo();
}

// The stopped and the polling state enable exactly opposite sets of controls.
void CBoardTestDlg::EnableRunStateControls(BOOL bPolling)
{
    for (int nPort = 0; nPort < PORT_COUNT; nPort++)
    {
        const PORT_CONTROLS& port = s_ports[nPort];
        for (int i = 0; i < 8; i++)
            (this->*port.pLeds)[i]->EnableWindow(bPolling);
        (this->*port.pInput)->EnableWindow(!bPolling);
        (this->*port.pOutput)->EnableWindow(!bPolling);
    }
    m_pStop->EnableWindow(bPolling);
    m_pStart->EnableWindow(!bPolling);
    m_pSetDirection->EnableWindow(!bPolling);
}

void CBoardTestDlg::EnablePollingControls()
{
    EnableRunStateControls(TRUE);
}

void CBoardTestDlg::EnableStoppedControls()
{
    EnableRunStateControls(FALSE);
}

void CBoardTestDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX)
    {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    }
    else
    {
        CDialog::OnSysCommand(nID, lParam);
    }
}

// A minimised dialog has no frame to paint it, so it draws its icon centred in the client area.
void CBoardTestDlg::OnPaint()
{
    if (IsIconic())
    {
        CPaintDC dc(this);

        SendMessage(WM_ICONERASEBKGND, (WPARAM)dc.GetSafeHdc(), 0);

        int cxIcon = GetSystemMetrics(SM_CXICON);
        int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        int x = (rect.Width() - cxIcon + 1) / 2;
        int y = (rect.Height() - cyIcon + 1) / 2;

        dc.DrawIcon(x, y, m_hIcon);
    }
    else
    {
        CDialog::OnPaint();
    }
}

HCURSOR CBoardTestDlg::OnQueryDragIcon()
{
    return (HCURSOR)m_hIcon;
}
