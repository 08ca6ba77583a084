// The start-up baseline: a Qt program and nothing else, showing a dialog of the test dialog's
// size with the same 42 controls in the same places and in the same style (the classic "Windows"
// style, its grey palette and the dialog font looked up as the window layer looks it up), in the
// state that the test dialog first shows (every port's Input chosen, the lights and Stop
// disabled, the board described on the status line), that ends once it has been painted.
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Dialog units of a 6 x 13 pixel character cell.
QRect Pixels(int x, int y, int width, int height)
{
    return QRect(x * 6 / 4, y * 13 / 8, width * 6 / 4, height * 13 / 8);
}

class BareDialog : public QDialog {
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QDialog::paintEvent(event);
        if (!painted_) {
            painted_ = true;
            QTimer::singleShot(0, [] {
                fflush(nullptr);
                quick_exit(0);
            });
        }
    }

private:
    bool painted_ = false;
};

template <typename Control>
Control *Place(QWidget *dialog, const char *text, int x, int y, int width, int height)
{
    auto *control = new Control(QString::fromLatin1(text), dialog);
    control->setGeometry(Pixels(x, y, width, height));
    return control;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
    QApplication::setPalette(QPalette(QColor(0xC0, 0xC0, 0xC0), QColor(0xC0, 0xC0, 0xC0)));
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    if (!QFontDatabase::families().contains(font.family()))
        font = QFont(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    QApplication::setFont(font);
    BareDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Zarn Test Application"));
    dialog.setFixedSize(Pixels(0, 0, 202, 209).size());

    const struct {
        const char *text;
        int x, y, width, height;
    } groups[] = {{"Port A", 7, 7, 56, 35}, {"Port B", 8, 49, 56, 35}, {"Port C", 7, 93, 56, 35}};
    for (const auto &group : groups)
        Place<QGroupBox>(&dialog, group.text, group.x, group.y, group.width, group.height);
    const int radioRows[] = {19, 28, 61, 71, 105, 115};
    for (int row = 0; row < 6; ++row) {
        auto *radio = Place<QRadioButton>(&dialog, row % 2 ? "Output" : "Input", 14, radioRows[row], 40, 10);
        radio->setAutoExclusive(false);
        radio->setChecked(row % 2 == 0);
    }

    QPixmap led(16, 16);
    led.fill(Qt::darkRed);
    const int ledRows[] = {21, 62, 108};
    for (int port = 0; port < 3; ++port) {
        for (int bit = 0; bit < 8; ++bit) {
            QPushButton *button = Place<QPushButton>(&dialog, "", 100 + bit * 11, ledRows[port], 10, 10);
            button->setIcon(QIcon(led));
            button->setEnabled(false);
        }
        Place<QLabel>(&dialog, port == 0 ? "Port A:" : port == 1 ? "Port B:" : "Port C:", 74, ledRows[port] + 1,
                      23, 9);
    }
    QLabel *status = Place<QLabel>(&dialog,
                                   "Device zarn0 opened and operating: Base(300), IRQ(5), AdapterID(6028), "
                                   "Enabled(1), Direction(9b), Slot(1)",
                                   8, 163, 120, 32);
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place<QPushButton>(&dialog, "Close", 134, 170, 50, 14)->setDefault(true);
    Place<QPushButton>(&dialog, "Set Port Direction", 9, 140, 67, 14);
    Place<QPushButton>(&dialog, "Start", 101, 140, 40, 14);
    Place<QPushButton>(&dialog, "Stop", 147, 140, 40, 14)->setEnabled(false);
    Place<QPushButton>(&dialog, "i", 82, 140, 14, 14);

    dialog.show();
    return application.exec();
}
