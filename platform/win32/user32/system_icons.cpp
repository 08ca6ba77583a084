#include "system_icons.h"

#include <windows.h>

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace ntsim::user {
namespace {

const QColor kBlack(0, 0, 0), kWhite(0xFF, 0xFF, 0xFF), kRed(0xFF, 0, 0), kYellow(0xFF, 0xFF, 0),
    kBlue(0, 0, 0xFF), kNavy(0, 0, 0x80), kSilver(0xC0, 0xC0, 0xC0);

// A bold letter centred in `box`.
void Letter(QPainter &painter, const QRectF &box, const QString &letter, const QColor &colour)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(int(box.height()));
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, letter);
}

// A round speech balloon, white with a black outline, its tail at the lower left.
void Balloon(QPainter &painter, double s)
{
    QPainterPath path;
    path.addEllipse(QRectF(s * 0.06, s * 0.03, s * 0.88, s * 0.78));
    QPolygonF tail({QPointF(s * 0.25, s * 0.65), QPointF(s * 0.12, s * 0.97), QPointF(s * 0.48, s * 0.78)});
    path.addPolygon(tail);
    path.setFillRule(Qt::WindingFill);
    painter.setPen(QPen(kBlack, std::max(1.0, s / 32)));
    painter.setBrush(kWhite);
    painter.drawPath(path.simplified());
}

} // namespace

QImage SystemIconImage(uint16_t id, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = side;
    switch (id) {
    case 32513: // IDI_HAND: a red disc with a white cross
        painter.setPen(QPen(kBlack, std::max(1.0, s / 32)));
        painter.setBrush(kRed);
        painter.drawEllipse(QRectF(s * 0.05, s * 0.05, s * 0.9, s * 0.9));
        painter.setPen(QPen(kWhite, s * 0.12, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(s * 0.32, s * 0.32), QPointF(s * 0.68, s * 0.68));
        painter.drawLine(QPointF(s * 0.68, s * 0.32), QPointF(s * 0.32, s * 0.68));
        break;
    case 32514: // IDI_QUESTION: a balloon with a blue question mark
        Balloon(painter, s);
        Letter(painter, QRectF(s * 0.2, s * 0.1, s * 0.6, s * 0.62), QStringLiteral("?"), kBlue);
        break;
    case 32515: { // IDI_EXCLAMATION: a yellow triangle with a black exclamation mark
        QPolygonF triangle({QPointF(s * 0.5, s * 0.04), QPointF(s * 0.97, s * 0.92), QPointF(s * 0.03, s * 0.92)});
        painter.setPen(QPen(kBlack, std::max(1.0, s / 32)));
        painter.setBrush(kYellow);
        painter.drawPolygon(triangle);
        Letter(painter, QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.58), QStringLiteral("!"), kBlack);
        break;
    }
    case 32516: // IDI_ASTERISK: a balloon with a blue i
        Balloon(painter, s);
        Letter(painter, QRectF(s * 0.3, s * 0.1, s * 0.4, s * 0.62), QStringLiteral("i"), kBlue);
        break;
    case 32512: // IDI_APPLICATION: a blank window with a navy title bar
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(kBlack);
        painter.setBrush(kWhite);
        painter.drawRect(QRectF(s * 0.06, s * 0.12, s * 0.86, s * 0.76));
        painter.fillRect(QRectF(s * 0.06 + 1, s * 0.12 + 1, s * 0.86 - 1, s * 0.16), kNavy);
        painter.fillRect(QRectF(s * 0.72, s * 0.12 + 2, s * 0.14, s * 0.12), kSilver);
        break;
    default:
        return {};
    }
    return image;
}

} // namespace ntsim::user
