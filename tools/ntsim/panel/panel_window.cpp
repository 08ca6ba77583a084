#include "panel_window.h"

#include "line_syntax.h"

#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ntsim::panel {

PanelWindow::PanelWindow(PanelBoard &board, QWidget *parent)
    : QWidget(parent), board_(board), status_(new QLabel(this)), timer_(new QTimer(this))
{
    setWindowTitle(QString("ntsim panel: %1").arg(QString::fromStdString(board.Name())));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(0);
    for (unsigned port = 0; port < kPortCount; ++port) {
        portHeaders_[port] = new QLabel(QString("<b>%1</b>").arg(tool::PortName(port)), this);
        portHeaders_[port]->setAlignment(Qt::AlignCenter);
        grid->addWidget(portHeaders_[port], static_cast<int>(port), 0);
        for (unsigned bit = 0; bit < Ppi8255::kBitsPerPort; ++bit) {
            auto *cell = new LineCell(port, bit, this);
            cells_[port * Ppi8255::kBitsPerPort + bit] = cell;
            grid->addWidget(cell, static_cast<int>(port), static_cast<int>(Ppi8255::kBitsPerPort - bit));
            connect(cell->Switch(), &QToolButton::clicked, this, [this, port, bit] { Flip(port, bit); });
        }
        portValues_[port] = new QLabel(this);
        portValues_[port]->setMinimumWidth(fontMetrics().horizontalAdvance("0x00 output") + 8);
        grid->addWidget(portValues_[port], static_cast<int>(port), Ppi8255::kBitsPerPort + 1);
    }
    layout->addLayout(grid);
    // A long word about the host wraps below the lamps rather than widen the window under them.
    status_->setWordWrap(true);
    layout->addWidget(status_);
    connect(timer_, &QTimer::timeout, this, &PanelWindow::Refresh);
    timer_->start(kRefreshInterval);
    Refresh();
}

QString PanelWindow::StatusText() const { return status_->text(); }

QString PanelWindow::PortHeader(unsigned port) const { return portHeaders_[port]->text(); }

void PanelWindow::ShowNames()
{
    const BoardNames names = board_.Names();
    for (unsigned port = 0; port < kPortCount; ++port) {
        const QString name = QString::fromStdString(names.ports[port]).toHtmlEscaped();
        portHeaders_[port]->setText(QString("<b>%1</b>").arg(tool::PortName(port)) +
                                    (name.isEmpty() ? "" : "<br>" + name));
    }
    for (unsigned index = 0; index < kLineCount; ++index)
        cells_[index]->SetName(QString::fromStdString(names.lines[index]));
}

void PanelWindow::Refresh()
{
    std::string why;
    std::optional<BoardLineStates> lines = board_.Lines(why);
    if (!lines) {
        // Nothing is shown as current until a host answers again: what the panel showed last
        // is no longer the board's.
        const QString text = QString::fromStdString(why);
        status_->setText(text);
        for (LineCell *cell : cells_)
            cell->ShowUnknown(text);
        for (QLabel *value : portValues_)
            value->setText("unknown");
        reached_ = false;
        return;
    }
    if (!reached_)
        ShowNames();
    reached_ = true;
    for (unsigned index = 0; index < kLineCount; ++index)
        cells_[index]->Show((*lines)[index], true);
    for (unsigned port = 0; port < kPortCount; ++port) {
        unsigned value = 0;
        unsigned driven = 0;
        for (unsigned bit = 0; bit < Ppi8255::kBitsPerPort; ++bit) {
            const LineState &line = (*lines)[port * Ppi8255::kBitsPerPort + bit];
            value |= static_cast<unsigned>(line.level) << bit;
            driven += line.source == LineSource::Board;
        }
        const char *role = driven == Ppi8255::kBitsPerPort ? "output" : driven ? "mixed" : "input";
        portValues_[port]->setText(QString::asprintf("0x%02x %s", value, role));
    }
    status_->setText(QString::fromStdString(board_.Name() + ": lamps show the wire, switches its outside end"));
}

void PanelWindow::Flip(unsigned port, unsigned bit)
{
    std::string why;
    if (!board_.Drive(Cell(port, bit)->NextDrive(), why)) {
        status_->setText(QString::fromStdString(why));
        return;
    }
    Refresh();
}

} // namespace ntsim::panel
