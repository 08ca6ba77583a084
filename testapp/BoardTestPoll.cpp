// The test dialog's poll and LED buttons: Start and Stop, the timer, the LED rows and Close.

#include "BoardTestDlg.h"

void CBoardTestDlg::OnStart()
{
    if (m_bPolling)
        return;

    m_bPolling = TRUE;
    EnablePollingControls();
    OnTimer(ID_POLL_TIMER);
    SetTimer(ID_POLL_TIMER, POLL_PERIOD_MS, NULL);
}

void CBoardTestDlg::OnStop()
{
    if (!m_bPolling)
        return;

    m_bPolling = FALSE;
    KillTimer(ID_POLL_TIMER);
    EnableStoppedControls();
}

void CBoardTestDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != ID_POLL_TIMER)
        return;

    // A failed read waits for the user in a nested loop in which ticks go on arriving: only the
    // poll that opened the report may go on. Without a board every read would fail, so none is
    // made.
    if (m_bInPoll)
        return;
    m_bInPoll = TRUE;

    for (int nPort = 0; nPort < PORT_COUNT; nPort++)
    {
        const PORT_CONTROLS& port = s_ports[nPort];
        if (this->*port.pbOutput || !m_bBoardOpen)
            continue;
        BYTE ucValue = Zarn_ReadDigitalPort(m_hBoard, port.ucPort);
        this->*port.pucValue = ucValue;
        (this->*port.pfnUpdateLeds)(ucValue);
    }

    CString strStatus;
    strStatus.Format("Port_A(%x), Port_B(%x), Port_C(%x)",
                     (unsigned int)m_ucPortA, (unsigned int)m_ucPortB, (unsigned int)m_ucPortC);
    m_pStatus->SetWindowText(strStatus);

    m_bInPoll = FALSE;
}

// Every LED of the port gets its picture, changed or not, so that the row can never drift from
// the value byte.
void CBoardTestDlg::ShowLeds(const PORT_CONTROLS& port, BYTE ucValue)
{
    for (int i = 0; i < 8; i++)
    {
        BYTE bOn = (BYTE)((ucValue >> i) & 1);
        (this->*port.pbLeds)[i] = bOn;
        (this->*port.pLeds)[i]->SetIcon(bOn ? m_hLedOn : m_hLedOff);
    }
}

void CBoardTestDlg::UpdateLedsA(BYTE ucValue) { ShowLeds(s_ports[PORT_A], ucValue); }
void CBoardTestDlg::UpdateLedsB(BYTE ucValue) { ShowLeds(s_ports[PORT_B], ucValue); }
void CBoardTestDlg::UpdateLedsC(BYTE ucValue) { ShowLeds(s_ports[PORT_C], ucValue); }

void CBoardTestDlg::FlipLed(const PORT_CONTROLS& port, BYTE ucBit, BYTE ucMask)
{
    BYTE& bOn = (this->*port.pbLeds)[ucBit];
    BYTE& ucValue = this->*port.pucValue;
    if (bOn)
    {
        (this->*port.pLeds)[ucBit]->SetIcon(m_hLedOff);
        bOn = 0;
        ucValue &= (BYTE)~ucMask;
    }
    else
    {
        (this->*port.pLeds)[ucBit]->SetIcon(m_hLedOn);
        bOn = 1;
        ucValue |= ucMask;
    }
}

void CBoardTestDlg::ToggleLedA(BYTE ucBit, BYTE ucMask) { FlipLed(s_ports[PORT_A], ucBit, ucMask); }
void CBoardTestDlg::ToggleLedB(BYTE ucBit, BYTE ucMask) { FlipLed(s_ports[PORT_B], ucBit, ucMask); }
void CBoardTestDlg::ToggleLedC(BYTE ucBit, BYTE ucMask) { FlipLed(s_ports[PORT_C], ucBit, ucMask); }

void CBoardTestDlg::WritePort(BYTE ucPort, BYTE ucValue)
{
    if (m_bBoardOpen)
        Zarn_WriteDigitalPort(m_hBoard, ucPort, ucValue);
}

// The rule of all 24 LED buttons: only an output port's LEDs flip, and the port's whole new
// value goes to the board; picture, state and value stay flipped whatever the write's outcome.
void CBoardTestDlg::OnLedClicked(UINT nID)
{
    for (int nPort = 0; nPort < PORT_COUNT; nPort++)
    {
        const PORT_CONTROLS& port = s_ports[nPort];
        if (nID < port.nFirstLedID || nID >= port.nFirstLedID + 8)
            continue;
        if (!(this->*port.pbOutput))
            return;
        BYTE ucBit = (BYTE)(nID - port.nFirstLedID);
        (this->*port.pfnToggleLed)(ucBit, (BYTE)(1 << ucBit));
        WritePort(port.ucPort, this->*port.pucValue);
        return;
    }
}

void CBoardTestDlg::OnLedA0() { OnLedClicked(IDC_LED_A0); }
void CBoardTestDlg::OnLedA1() { OnLedClicked(IDC_LED_A1); }
void CBoardTestDlg::OnLedA2() { OnLedClicked(IDC_LED_A2); }
void CBoardTestDlg::OnLedA3() { OnLedClicked(IDC_LED_A3); }
void CBoardTestDlg::OnLedA4() { OnLedClicked(IDC_LED_A4); }
void CBoardTestDlg::OnLedA5() { OnLedClicked(IDC_LED_A5); }
void CBoardTestDlg::OnLedA6() { OnLedClicked(IDC_LED_A6); }
void CBoardTestDlg::OnLedA7() { OnLedClicked(IDC_LED_A7); }
void CBoardTestDlg::OnLedB0() { OnLedClicked(IDC_LED_B0); }
void CBoardTestDlg::OnLedB1() { OnLedClicked(IDC_LED_B1); }
void CBoardTestDlg::OnLedB2() { OnLedClicked(IDC_LED_B2); }
void CBoardTestDlg::OnLedB3() { OnLedClicked(IDC_LED_B3); }
void CBoardTestDlg::OnLedB4() { OnLedClicked(IDC_LED_B4); }
void CBoardTestDlg::OnLedB5() { OnLedClicked(IDC_LED_B5); }
void CBoardTestDlg::OnLedB6() { OnLedClicked(IDC_LED_B6); }
void CBoardTestDlg::OnLedB7() { OnLedClicked(IDC_LED_B7); }
void CBoardTestDlg::OnLedC0() { OnLedClicked(IDC_LED_C0); }
void CBoardTestDlg::OnLedC1() { OnLedClicked(IDC_LED_C1); }
void CBoardTestDlg::OnLedC2() { OnLedClicked(IDC_LED_C2); }
void CBoardTestDlg::OnLedC3() { OnLedClicked(IDC_LED_C3); }
void CBoardTestDlg::OnLedC4() { OnLedClicked(IDC_LED_C4); }
void CBoardTestDlg::OnLedC5() { OnLedClicked(IDC_LED_C5); }
void CBoardTestDlg::OnLedC6() { OnLedClicked(IDC_LED_C6); }
void CBoardTestDlg::OnLedC7() { OnLedClicked(IDC_LED_C7); }

void CBoardTestDlg::OnOK()
{
    if (m_bPolling)
        KillTimer(ID_POLL_TIMER);
    if (m_bBoardOpen)
    {
        Zarn_CloseBoard(m_hBoard);
        // The handle is given back: a poll still waiting on one of its reports must not use it.
        m_bBoardOpen = FALSE;
    }

    CDialog::OnOK();
}
