// One line of the panel: its name, a lamp that shows the level on the wire (green where the board
// drives the line, amber where the outside, the pull-up or the cable sets it; crossed with red
// hatching inside a red ring where two outputs tied by the cable fight over it) above a switch at
// the line's outside end. A click moves the switch on: open (the pull-up) -> 0 -> 1 -> open. A
// line that the board or the cable drives takes no switch.
#pragma once

#include "panel_board.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace ntsim::panel {

class LineLamp : public QWidget {
public:
    explicit LineLamp(QWidget *parent);
    void Show(const LineState &state);
    // Nothing is known of the line (no host): grey, neither lit nor dark.
    void ShowUnknown();
    bool Lit() const { return lit_; }
    bool Known() const { return known_; }
    bool FoughtOver() const { return foughtOver_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool lit_ = false;
    bool byBoard_ = false;
    bool foughtOver_ = false;
    bool known_ = true;
};

// Where a switch stands: what it will be moved to by a click follows from that.
enum class SwitchPosition { Open, Low, High };

class LineCell : public QWidget {
public:
    LineCell(unsigned port, unsigned bit, QWidget *parent);
    void Show(const LineState &state, bool reachable);
    // The host is gone: nothing of the line is shown as current, and the switch takes no click.
    void ShowUnknown(const QString &why);

    // The machine file's name for the line, shown under its port and bit; "" for none.
    void SetName(const QString &name);
    QString Name() const { return name_; }

    LineLamp *Lamp() const { return lamp_; }
    QToolButton *Switch() const { return switch_; }
    SwitchPosition Position() const { return position_; }
    // What a click on the switch asks for: the drive that moves it on from where it stands.
    OutsideDrive NextDrive() const;

private:
    // "A0", "A0 (motor)".
    QString Title() const;

    unsigned port_, bit_;
    QString name_;
    QLabel *nameLabel_;
    LineLamp *lamp_;
    QToolButton *switch_;
    SwitchPosition position_ = SwitchPosition::Open;
};

} // namespace ntsim::panel
