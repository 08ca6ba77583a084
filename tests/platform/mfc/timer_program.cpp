// A program with one window timer, for the machine's clock on a host: each tick takes its time
// (TIMER_BUSY ms of real time), writes the count of ticks to port TIMER_PORT of board 0 and says
// so with the tick count: "3 150". The timer's period is TIMER_PERIOD ms.
#include <afxwin.h>

#include <Zarn.h>

#include "../win32/user32/test_resources.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

class CTimerDlg : public CDialog {
public:
    CTimerDlg(BYTE port, UINT period, UINT busy) : CDialog(IDD_SMALL), m_port(port), m_period(period), m_busy(busy) {}

protected:
    virtual BOOL OnInitDialog()
    {
        CDialog::OnInitDialog();
        m_board = Zarn_OpenBoard(0);
        Zarn_SetDirection(m_board, 0x80); // every port an output
        SetTimer(1, m_period, nullptr);
        std::printf("ready\n");
        std::fflush(stdout);
        return TRUE;
    }
    afx_msg void OnTimer(UINT_PTR)
    {
        usleep(m_busy * 1000);
        Zarn_WriteDigitalPort(m_board, m_port, BYTE(++m_ticks));
        std::printf("%u %u\n", m_ticks, unsigned(GetTickCount()));
        std::fflush(stdout);
    }
    DECLARE_MESSAGE_MAP()

private:
    BYTE m_port;
    UINT m_period, m_busy, m_ticks = 0;
    HANDLE m_board = nullptr;
};

BEGIN_MESSAGE_MAP(CTimerDlg, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

class CTimerApp : public CWinApp {
public:
    virtual BOOL InitInstance()
    {
        auto setting = [](const char *name) {
            const char *value = std::getenv(name);
            return value != nullptr ? std::atoi(value) : 0;
        };
        CTimerDlg dlg(BYTE(setting("TIMER_PORT")), UINT(setting("TIMER_PERIOD")), UINT(setting("TIMER_BUSY")));
        m_pMainWnd = &dlg;
        dlg.DoModal();
        return FALSE;
    }
};

CTimerApp theApp;

} // namespace
