// The test interface's reach into the window layer: modal loops, beeps, painting and the open
// system menu, through the observation points that the layer offers.
#include <ntsim/window_test.h>

#include "../menus.h"
#include "../modal.h"
#include "../painting.h"
#include "../window.h"

#include <QTimer>

#include <deque>
#include <functional>

namespace ntsim::test {
namespace {

std::deque<std::function<void(HWND)>> &WaitingActions()
{
    static std::deque<std::function<void(HWND)>> actions;
    return actions;
}

// What a painting drew, into the test's record.
class PaintingRecorder : public user::PaintObserver {
public:
    explicit PaintingRecorder(Painting &painting) : painting_(painting) {}
    void IconDrawn(HDC dc, int x, int y, HICON icon) override { painting_.icons.push_back({dc, x, y, icon}); }
    void BackgroundErased() override { painting_.backgroundErased = true; }
    void Painted(const QImage &image) override { painting_.image = image; }

private:
    Painting &painting_;
};

} // namespace

HWND ActiveModal()
{
    return user::InnermostModal();
}

void WhenModal(std::function<void(HWND)> action)
{
    static const bool hooked = [] {
        user::SetModalLoopStartHook([](HWND modal) {
            if (WaitingActions().empty())
                return;
            auto next = std::move(WaitingActions().front());
            WaitingActions().pop_front();
            QTimer::singleShot(0, [next, modal] { next(modal); });
        });
        return true;
    }();
    (void)hooked;
    WaitingActions().push_back(std::move(action));
}

int Beeps()
{
    return user::BeepCount();
}

QMenu *OpenSystemMenu()
{
    return user::OpenPopupMenu();
}

Painting PaintWindow(HWND window)
{
    Painting painting;
    PaintingRecorder recorder(painting);
    user::PaintObserver *outer = user::SetPaintObserver(&recorder);
    SendMessageA(window, WM_PAINT, 0, 0);
    user::SetPaintObserver(outer);
    return painting;
}

void SetIconic(HWND hwnd, bool iconic, QSize client)
{
    if (user::Window *window = user::FromHandle(hwnd)) {
        window->iconic = iconic;
        window->iconicClient = client;
    }
}

} // namespace ntsim::test
