// Driving windows from tests through the real event path: clicks and keys are input events sent
// to the window's QWindow, so that z-order, hit-testing and enabling take part as for a person.
#pragma once

#include <windows.h>

#include <ntsim/clock.h>

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QPoint>
#include <QSize>

#include <functional>
#include <string>
#include <vector>

class QApplication;
class QMenu;
class QWidget;

namespace ntsim::test {

// The process's QApplication (created on first use, headless unless QT_QPA_PLATFORM says
// otherwise), configured as programs configure it.
QApplication &Desktop();

QWidget *WidgetOf(HWND hwnd);
HWND WindowOf(const QWidget *widget);

// The innermost modal dialog or message box that is running, or null.
HWND ActiveModal();
// Runs `action` from inside the next modal loop that starts, once its window is shown.
void WhenModal(std::function<void(HWND modal)> action);

// A left click at the centre of the dialog's control `id`, sent to the dialog's window.
bool ClickControl(HWND dialog, int id);
// A click at a point of the window's client area. As a desktop does, a click on a window that is
// not active activates it first.
bool ClickAt(HWND window, QPoint client, Qt::MouseButton button = Qt::LeftButton);
// The mouse moved, with no button down, to a point of the window's client area.
bool MoveMouse(HWND window, QPoint client);
// A key press and release, sent to the window as the keyboard would send it.
bool PressKey(HWND window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A key typed on the keyboard: it goes to whichever window the desktop has made active, once the
// events waiting have been handled. False when no window has the focus.
bool TypeKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// The window the keyboard types into, or null.
HWND FocusWindow();

// How many times MessageBeep has sounded.
int Beeps();

// A request of the outside's automation (docs/host-protocol.md gives its fields), served in this
// process as a host's would be: once the events waiting have been handled, then until answered
// (at most 10 s of events). An action that opens a modal box is answered inside the box's loop.
struct Automated {
    std::string error; // empty when done
    QJsonObject result;
    QByteArray data;   // a picture's PNG
};
Automated Automate(const QJsonObject &request);

// The window as it is drawn now.
QImage Grab(HWND window);
// Shows the window and waits (up to `timeoutMs`) until the window system has exposed it.
bool WaitExposed(HWND window, int timeoutMs = 5000);

// The open system menu, or null; and choosing its item with that text by a click on it.
QMenu *OpenSystemMenu();
bool ChooseSystemMenuItem(const char *text);

// Every message sent or delivered to any window, while it lives.
struct Message {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;
    const std::vector<Message> &Messages() const { return messages_; }
    std::vector<Message> Of(HWND hwnd, UINT msg) const;

private:
    std::vector<Message> messages_;
};

// Minimised windows: Qt and the desktop neither paint a minimised window nor drag its icon, so a
// test makes the window iconic with a client size and paints it through WM_PAINT itself.
void SetIconic(HWND window, bool iconic, QSize client = QSize(36, 36));

struct DrawnIcon {
    HDC dc;
    int x;
    int y;
    HICON icon;
};
struct Painting {
    std::vector<DrawnIcon> icons;
    bool backgroundErased = false; // WM_ICONERASEBKGND's default processing ran
    QImage image;                  // what an iconic window's painting produced
};
// Sends WM_PAINT to the window and records what its painting drew.
Painting PaintWindow(HWND window);

} // namespace ntsim::test
