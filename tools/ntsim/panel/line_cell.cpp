#include "line_cell.h"

#include "line_syntax.h"
#include "lines_table.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace ntsim::panel {
namespace {

const QColor kBoardLit(40, 200, 60);
const QColor kOutsideLit(255, 176, 0);
const QColor kDark(50, 40, 30);
const QColor kUnknown(150, 150, 150);
const QColor kFoughtOver(220, 30, 40);

// The widest name a cell shows whole: a longer one is cut short, and whole in its tooltip.
constexpr int kNameWidth = 52;

const char *PositionText(SwitchPosition position)
{
    switch (position) {
    case SwitchPosition::Open: return "-";
    case SwitchPosition::Low: return "0";
    case SwitchPosition::High: return "1";
    }
    return "?";
}

} // namespace

LineLamp::LineLamp(QWidget *parent) : QWidget(parent) {}

QSize LineLamp::sizeHint() const { return {18, 18}; }

void LineLamp::Show(const LineState &state)
{
    bool lit = state.level != 0;
    bool byBoard = state.source == LineSource::Board;
    if (known_ && lit == lit_ && byBoard == byBoard_ && state.contended == foughtOver_)
        return;
    known_ = true;
    lit_ = lit;
    byBoard_ = byBoard;
    foughtOver_ = state.contended;
    update();
}

void LineLamp::ShowUnknown()
{
    if (!known_)
        return;
    known_ = false;
    lit_ = false;
    foughtOver_ = false;
    update();
}

void LineLamp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = !known_ ? kUnknown : !lit_ ? kDark : byBoard_ ? kBoardLit : kOutsideLit;
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(fill);
    int side = std::min(width(), height()) - 2;
    const QRect round((width() - side) / 2, (height() - side) / 2, side, side);
    painter.drawEllipse(round);
    if (known_ && foughtOver_) {
        // The level still shows beneath: the hatching and the ring say that it is not settled.
        painter.setBrush(QBrush(kFoughtOver, Qt::DiagCrossPattern));
        painter.setPen(QPen(kFoughtOver, 3));
        painter.drawEllipse(round.adjusted(1, 1, -1, -1));
    }
}

LineCell::LineCell(unsigned port, unsigned bit, QWidget *parent)
    : QWidget(parent), port_(port), bit_(bit), nameLabel_(new QLabel(this)), lamp_(new LineLamp(this)),
      switch_(new QToolButton(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto *line = new QLabel(QString::fromStdString(tool::LineName(port, bit)), this);
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(line);
    // A row of its own, empty where the line has no name, so that every lamp of a port stays in
    // line with the others.
    QFont small = nameLabel_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    nameLabel_->setFont(small);
    nameLabel_->setAlignment(Qt::AlignCenter);
    nameLabel_->setFixedWidth(kNameWidth);
    layout->addWidget(nameLabel_, 0, Qt::AlignHCenter);
    layout->addWidget(lamp_, 0, Qt::AlignHCenter);
    switch_->setFixedSize(26, 22);
    switch_->setText(PositionText(position_));
    layout->addWidget(switch_, 0, Qt::AlignHCenter);
    SetName({});
}

QString LineCell::Title() const
{
    const QString line = QString::fromStdString(tool::LineName(port_, bit_));
    return name_.isEmpty() ? line : QString("%1 (%2)").arg(line, name_);
}

void LineCell::SetName(const QString &name)
{
    name_ = name;
    nameLabel_->setText(nameLabel_->fontMetrics().elidedText(name, Qt::ElideRight, kNameWidth));
    nameLabel_->setToolTip(name);
    lamp_->setAccessibleName(Title());
}

void LineCell::Show(const LineState &state, bool reachable)
{
    lamp_->Show(state);
    bool switchable = reachable && (state.source == LineSource::Outside || state.source == LineSource::PullUp);
    if (state.source == LineSource::Outside)
        position_ = state.level ? SwitchPosition::High : SwitchPosition::Low;
    else if (state.source == LineSource::PullUp)
        position_ = SwitchPosition::Open;
    switch_->setEnabled(switchable);
    switch_->setText(switchable ? PositionText(position_) : "");
    QString tip = QString("%1: %2, mode %3, level %4, set by the %5")
                      .arg(Title(), QString::fromStdString(tool::RoleText(state.role)))
                      .arg(state.role.mode)
                      .arg(state.level)
                      .arg(QString::fromStdString(tool::SetByText(state.source, state.contended)));
    lamp_->setToolTip(tip);
    lamp_->setAccessibleDescription(tip);
    switch_->setToolTip(switchable ? "click: open (pull-up) -> 0 -> 1 -> open" : tip);
}

void LineCell::ShowUnknown(const QString &why)
{
    lamp_->ShowUnknown();
    switch_->setEnabled(false);
    switch_->setText("");
    lamp_->setToolTip(why);
    lamp_->setAccessibleDescription(why);
    switch_->setToolTip(why);
}

OutsideDrive LineCell::NextDrive() const
{
    uint8_t mask = static_cast<uint8_t>(1u << bit_);
    switch (position_) {
    case SwitchPosition::Open: return OutsideDrive{0, port_, mask, 0, false};
    case SwitchPosition::Low: return OutsideDrive{0, port_, mask, mask, false};
    case SwitchPosition::High: break;
    }
    return OutsideDrive{0, port_, mask, 0xFF, true};
}

} // namespace ntsim::panel
