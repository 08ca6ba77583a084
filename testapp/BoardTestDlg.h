// The test dialog: opens board 0, applies the chosen port directions, polls the input ports
// onto rows of LED buttons and flips single output bits when an LED is clicked.
#pragma once

#include <afxwin.h>

#include <Zarn.h>

#include "resource.h"

class CBoardTestDlg : public CDialog
{
public:
    CBoardTestDlg(CWnd* pParent = NULL);

    enum { IDD = IDD_BOARDTEST_DIALOG };

    // Timer 1 drives the poll.
    enum { ID_POLL_TIMER = 1, POLL_PERIOD_MS = 5500 };

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual BOOL OnInitDialog();
    virtual void OnOK();

    HICON m_hIcon;
    CButton* m_pPortAInput;
    CButton* m_pPortAOutput;
    CButton* m_pPortBInput;
    CButton* m_pPortBOutput;
    CButton* m_pPortCInput;
    CButton* m_pPortCOutput;
    CButton* m_pStart;
    CButton* m_pStop;
    CButton* m_pSetDirection;
    CButton* m_pLedA[8];
    CButton* m_pLedB[8];
    CButton* m_pLedC[8];
    BYTE m_bLedA[8];
    BYTE m_bLedB[8];
    BYTE m_bLedC[8];
    BYTE m_ucControlWord;
    BYTE m_ucPortA;
    BYTE m_ucPortB;
    BYTE m_ucPortC;
    CWnd* m_pStatus;
    HICON m_hLedOn;
    HICON m_hLedOff;
    BYTE m_bBoardOpen;
    BYTE m_bPolling;
    BYTE m_bPortAOutput;
    BYTE m_bPortBOutput;
    BYTE m_bPortCOutput;
    HANDLE m_hBoard;
    // Set while a poll runs: a tick that arrives while a library report of that poll waits for
    // the user is dropped, so that reports cannot pile up.
    BYTE m_bInPoll;

    void EnablePollingControls();
    void EnableStoppedControls();
    void ShowBoardInfo();

    void UpdateLedsA(BYTE ucValue);
    void UpdateLedsB(BYTE ucValue);
    void UpdateLedsC(BYTE ucValue);
    void ToggleLedA(BYTE ucBit, BYTE ucMask);
    void ToggleLedB(BYTE ucBit, BYTE ucMask);
    void ToggleLedC(BYTE ucBit, BYTE ucMask);
    void WritePort(BYTE ucPort, BYTE ucValue);

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnPortAInput();
    afx_msg void OnPortAOutput();
    afx_msg void OnPortBInput();
    afx_msg void OnPortBOutput();
    afx_msg void OnPortCInput();
    afx_msg void OnPortCOutput();
    afx_msg void OnSetPortDirection();
    afx_msg void OnBoardInfo();
    afx_msg void OnStart();
    afx_msg void OnStop();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnLedA0();
    afx_msg void OnLedA1();
    afx_msg void OnLedA2();
    afx_msg void OnLedA3();
    afx_msg void OnLedA4();
    afx_msg void OnLedA5();
    afx_msg void OnLedA6();
    afx_msg void OnLedA7();
    afx_msg void OnLedB0();
    afx_msg void OnLedB1();
    afx_msg void OnLedB2();
    afx_msg void OnLedB3();
    afx_msg void OnLedB4();
    afx_msg void OnLedB5();
    afx_msg void OnLedB6();
    afx_msg void OnLedB7();
    afx_msg void OnLedC0();
    afx_msg void OnLedC1();
    afx_msg void OnLedC2();
    afx_msg void OnLedC3();
    afx_msg void OnLedC4();
    afx_msg void OnLedC5();
    afx_msg void OnLedC6();
    afx_msg void OnLedC7();

    DECLARE_MESSAGE_MAP()

private:
    // Everything in which ports A, B and C differ, so that one rule serves all three.
    struct PORT_CONTROLS
    {
        BYTE ucPort;          // the library's port number: 0 A, 1 B, 2 C
        BYTE ucInputField;    // control-word bits that make the port an input
        UINT nFirstLedID;     // LED of bit 0; bit i is nFirstLedID + i
        CButton* CBoardTestDlg::* pInput;
        CButton* CBoardTestDlg::* pOutput;
        BYTE CBoardTestDlg::* pbOutput;
        BYTE CBoardTestDlg::* pucValue;
        CButton* (CBoardTestDlg::* pLeds)[8];
        BYTE (CBoardTestDlg::* pbLeds)[8];
        void (CBoardTestDlg::* pfnUpdateLeds)(BYTE ucValue);
        void (CBoardTestDlg::* pfnToggleLed)(BYTE ucBit, BYTE ucMask);
    };
    enum { PORT_A, PORT_B, PORT_C, PORT_COUNT };
    static const PORT_CONTROLS s_ports[PORT_COUNT];

    void ChooseDirection(const PORT_CONTROLS& port, BOOL bOutput);
    void EnableRunStateControls(BOOL bPolling);
    void ShowLeds(const PORT_CONTROLS& port, BYTE ucValue);
    void FlipLed(const PORT_CONTROLS& port, BYTE ucBit, BYTE ucMask);
    void OnLedClicked(UINT nID);
};
