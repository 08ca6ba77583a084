// A dialog from the tests' resource script shown for real: on an X server of its own (Xvfb), with
// Qt's X11 platform, grabbed back from the server and kept as a PNG in the build tree.
#include "dialog_fixture.h"
#include "test_resources.h"
#include "x_display.h"

#include <windows.h>

#include <ntsim/window_test.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace {


INT_PTR CALLBACK Shown(HWND, UINT msg, WPARAM, LPARAM)
{
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// One X server for the whole program: the desktop, once connected, stays connected to it.
const ntsim::test::XDisplay &Server()
{
    static ntsim::test::XDisplay server("800x600x24");
    return server;
}

void StartDesktop()
{
    ASSERT_TRUE(Server().Ready()) << "Xvfb did not start";
    ntsim::test::Desktop();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
}

xcb_connection_t *Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t XWindowOf(HWND hwnd)
{
    return xcb_window_t(ntsim::test::WidgetOf(hwnd)->winId());
}

xcb_atom_t Atom(const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(Connection(), xcb_intern_atom(Connection(), 0, uint16_t(strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// What a window manager sends when the user clicks a window's close box.
void SendDeleteWindow(xcb_window_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom("WM_PROTOCOLS");
    message.data.data32[0] = Atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(Connection(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_flush(Connection());
}

bool MappedOnTheServer(xcb_window_t window)
{
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(Connection(), xcb_get_window_attributes(Connection(), window), nullptr);
    const bool mapped = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return mapped;
}

void ProcessEventsFor(int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Points of the icon static, which lies at 17, 28 pixels.
const QPoint kIconBlue(28, 52);
const QPoint kIconWhite(28, 32);

} // namespace

TEST(Xvfb, DialogFromTheResourceScriptIsShownAndGrabbedFromTheServer)
{
    StartDesktop();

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

// The window manager's close request (WM_DELETE_WINDOW) to an owner that a modal box has disabled
// changes nothing: both windows stay on the server and the box keeps running.
TEST(Xvfb, CloseRequestToADisabledOwnerLeavesBothWindows)
{
    StartDesktop();
    bool ownerMapped = false, boxMapped = false;
    HWND stillModal = nullptr, box = nullptr;
    INT_PTR ownerResult = 0;
    ntsim::test::WhenModal([&](HWND owner) {
        ntsim::test::WhenModal([&](HWND inner) {
            box = inner;
            ASSERT_TRUE(ntsim::test::WaitExposed(owner));
            ASSERT_TRUE(ntsim::test::WaitExposed(inner));
            SendDeleteWindow(XWindowOf(owner));
            ProcessEventsFor(300);
            ownerMapped = IsWindow(owner) && MappedOnTheServer(XWindowOf(owner));
            boxMapped = IsWindow(inner) && MappedOnTheServer(XWindowOf(inner));
            stillModal = ntsim::test::ActiveModal();
            EndDialog(inner, IDOK);
        });
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SMALL), owner, &EndsWithItsButton, 0);
        // Enabled again, the owner takes the same request.
        SendDeleteWindow(XWindowOf(owner));
        ProcessEventsFor(300);
    });
    ownerResult = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PANEL), nullptr, &EndsWithItsButton, 0);
    EXPECT_TRUE(ownerMapped);
    EXPECT_TRUE(boxMapped);
    EXPECT_EQ(stillModal, box);
    EXPECT_EQ(ownerResult, IDCANCEL);
}

// Destroyed by another client, a modal dialog ends as if it was closed.
TEST(Xvfb, DialogDestroyedFromOutsideEnds)
{
    StartDesktop();
    ntsim::test::WhenModal([&](HWND dialog) {
        ASSERT_TRUE(ntsim::test::WaitExposed(dialog));
        xcb_destroy_window(Connection(), XWindowOf(dialog));
        xcb_flush(Connection());
        QElapsedTimer elapsed;
        elapsed.start();
        while (IsWindow(dialog) && elapsed.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(IsWindow(dialog)) << "the dialog outlived its window";
        EndDialog(dialog, IDOK);
    });
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SMALL), nullptr, &Shown, 0), IDCANCEL);
}
