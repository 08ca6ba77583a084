// `ntsim panel`: the board's 24 lines as lamps, each above a switch at its outside end, one row
// a port (bit 7 on the left, as the port's value is written), each port and line with the name
// that the machine file gives it. It asks the board for its lines
// every kRefreshInterval, so that a change shows well within 50 ms, and drives a line when its
// switch is clicked.
#pragma once

#include "line_cell.h"
#include "panel_board.h"

#include <QWidget>

#include <array>
#include <chrono>

class QLabel;
class QTimer;

namespace ntsim::panel {

inline constexpr std::chrono::milliseconds kRefreshInterval{20};

class PanelWindow : public QWidget {
public:
    // The board is not owned and outlives the window.
    explicit PanelWindow(PanelBoard &board, QWidget *parent = nullptr);

    LineCell *Cell(unsigned port, unsigned bit) const { return cells_[port * Ppi8255::kBitsPerPort + bit]; }
    QString StatusText() const;
    // "A", or "A" above "arm" where the machine file names the port.
    QString PortHeader(unsigned port) const;
    // Asks the board now, as the timer does.
    void Refresh();

private:
    void Flip(unsigned port, unsigned bit);
    void ShowNames();

    PanelBoard &board_;
    std::array<LineCell *, kLineCount> cells_{};
    std::array<QLabel *, kPortCount> portHeaders_{};
    std::array<QLabel *, kPortCount> portValues_{};
    bool reached_ = false; // the board answered the last refresh
    QLabel *status_;
    QTimer *timer_;
};

} // namespace ntsim::panel
