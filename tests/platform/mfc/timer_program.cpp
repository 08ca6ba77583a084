// A program with one window timer, for the machine's clock on a host: each tick takes its time
// (TIMER_BUSY ms of real time), writes the count of ticks to port TIMER_PORT of board 0 and says
// so with the tick count: "3 150". The timer's period is TIMER_PERIOD ms; TIMER_DIRECTION is the
// control word (0x80, every port an output, when not given). With TIMER_FIFO, the first tick
// first reads a byte from that named pipe: a handler that waits on the real world.
#include <afxwin.h>

#include <Zarn.h>

#include "../win32/user32/test_resources.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

class CTimerDlg : public CDialog {
public:
    CTimerDlg(BYTE port, UINT period, UINT busy, BYTE direction, const char *fifo)
        : CDialog(IDD_SMALL), m_port(port), m_direction(direction), m_period(period), m_busy(busy), m_fifo(fifo)
    {
    }

protected:
    virtual BOOL OnInitDialog()
    {
        CDialog::OnInitDialog();
        m_board = Zarn_OpenBoard(0);
        Zarn_SetDirection(m_board, m_direction);
        SetTimer(1, m_period, nullptr);
        std::printf("ready\n");
        std::fflush(stdout);
        return TRUE;
    }
    afx_msg void OnTimer(UINT_PTR)
    {
        if (m_fifo != nullptr && m_ticks == 0) {
            char byte = 0;
            int fifo = open(m_fifo, O_RDONLY);
            if (fifo >= 0 && read(fifo, &byte, 1) < 0)
                std::perror(m_fifo);
            if (fifo >= 0)
                close(fifo);
        }
        usleep(m_busy * 1000);
        Zarn_WriteDigitalPort(m_board, m_port, BYTE(++m_ticks));
        std::printf("%u %u\n", m_ticks, unsigned(GetTickCount()));
        std::fflush(stdout);
    }
    DECLARE_MESSAGE_MAP()

private:
    BYTE m_port, m_direction;
    UINT m_period, m_busy, m_ticks = 0;
    const char *m_fifo;
    HANDLE m_board = nullptr;
};

BEGIN_MESSAGE_MAP(CTimerDlg, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

class CTimerApp : public CWinApp {
public:
    virtual BOOL InitInstance()
    {
        auto setting = [](const char *name, unsigned long otherwise = 0) {
            const char *value = std::getenv(name);
            return value != nullptr ? std::strtoul(value, nullptr, 0) : otherwise;
        };
        CTimerDlg dlg(BYTE(setting("TIMER_PORT")), UINT(setting("TIMER_PERIOD")), UINT(setting("TIMER_BUSY")),
                      BYTE(setting("TIMER_DIRECTION", 0x80)), std::getenv("TIMER_FIFO"));
        m_pMainWnd = &dlg;
        dlg.DoModal();
        return FALSE;
    }
};

CTimerApp theApp;

} // namespace
