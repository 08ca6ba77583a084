// A dialog from the tests' resource script shown for real: on an X server of its own (Xvfb), with
// Qt's X11 platform, grabbed back from the server and kept as a PNG in the build tree.
#include "test_resources.h"

#include <windows.h>

#include <ntsim/window_test.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts Xvfb on a free display; its number is what the server writes to `-displayfd`.
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes the number and the newline apiece, and gives up if the pipe has
        // gone before the newline is written.
        std::string number;
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~XServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    const std::string &Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

INT_PTR CALLBACK Shown(HWND, UINT msg, WPARAM, LPARAM)
{
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// Points of the icon static, which lies at 17, 28 pixels.
const QPoint kIconBlue(28, 52);
const QPoint kIconWhite(28, 32);

} // namespace

TEST(Xvfb, DialogFromTheResourceScriptIsShownAndGrabbedFromTheServer)
{
    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    ntsim::test::Desktop();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    QImage shot;
    RECT client{};
    ntsim::test::WhenModal([&](HWND dialog) {
        GetClientRect(dialog, &client);
        ASSERT_TRUE(ntsim::test::WaitExposed(dialog));
        QWidget *widget = ntsim::test::WidgetOf(dialog);
        // Until the server has drawn what Qt sent, the window shows nothing but its background.
        for (int i = 0; i < 50 && (shot.isNull() || shot.pixelColor(kIconBlue).blue() != 128); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            shot = widget->screen()->grabWindow(widget->winId()).toImage();
        }
        EndDialog(dialog, IDOK);
    });
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SMALL), nullptr, &Shown, 0), IDOK);

    ASSERT_FALSE(shot.isNull());
    const std::string png = std::string(ARTIFACT_DIR) + "/xvfb_dialog.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(png), "PNG")) << png;
    EXPECT_EQ(shot.width(), client.right); // 235 x 55 dialog units
    EXPECT_EQ(shot.height(), client.bottom);
    EXPECT_EQ(client.right, 353);
    EXPECT_EQ(client.bottom, 89);
    // The dialog's face, and the icon static at 11, 17 dialog units (17, 28 pixels): the test
    // icon is white above and dark blue below.
    EXPECT_EQ(shot.pixelColor(5, 80).rgb() & 0xFFFFFF, 0xC0C0C0u);
    EXPECT_EQ(shot.pixelColor(kIconBlue).rgb() & 0xFFFFFF, 0x000080u);
    EXPECT_EQ(shot.pixelColor(kIconWhite).rgb() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(QImage(QString::fromStdString(png)).size(), shot.size());
}
