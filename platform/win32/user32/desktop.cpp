// The desktop: Qt's classic "Windows" style and the stand-in for the dialog font.
#include <ntsim/desktop.h>

#include "first_paint_exit.h"
#include "outside_destruction.h"
#include "system_colors.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyle>
#include <QStyleFactory>

namespace ntsim {

bool HasDesktop()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

QFont DialogFont()
{
    // Measured against the 6 x 13 cell: DejaVu Sans Condensed at 11 pixels averages 6.1 pixels
    // a character on a 13-pixel line; Liberation Sans at 10 pixels (5.8 x 11) is the fallback.
    struct Candidate {
        const char *family;
        int pixelSize;
    };
    static const Candidate candidates[] = {{"DejaVu Sans Condensed", 11}, {"Liberation Sans", 10}};
    const QStringList installed = QFontDatabase::families();
    for (const Candidate &candidate : candidates) {
        if (installed.contains(QString::fromLatin1(candidate.family))) {
            QFont font(QString::fromLatin1(candidate.family));
            font.setPixelSize(candidate.pixelSize);
            return font;
        }
    }
    QFont font;
    font.setPixelSize(11);
    return font;
}

void ConfigureDesktop()
{
    if (!HasDesktop())
        return;
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
    QApplication::setPalette(user::ClassicPalette());
    QApplication::setFont(DialogFont());
    user::ArmExitAfterFirstPaint();
    user::WatchForOutsideDestruction();
}

} // namespace ntsim
