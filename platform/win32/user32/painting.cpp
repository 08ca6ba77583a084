// Painting: a device context draws on the window's widget inside its paint event, and on an image
// of the client area otherwise (a minimised window, which Qt does not paint).
#include "painting.h"

#include "desktop_room.h"
#include "icons.h"

#include "system_colors.h"
#include "window.h"

#include <QPainter>

#include <memory>
#include <set>
#include <utility>

namespace ntsim::user {
namespace {

struct DeviceContext {
    HWND hwnd = nullptr;
    QImage image;
    std::unique_ptr<QPainter> painter;
};

std::set<DeviceContext *> g_contexts;

DeviceContext *FromDcHandle(HDC dc)
{
    auto *context = reinterpret_cast<DeviceContext *>(dc);
    return g_contexts.count(context) ? context : nullptr;
}

} // namespace

void EraseIconBackground(HDC dc)
{
    DeviceContext *context = FromDcHandle(dc);
    if (context == nullptr)
        return;
    context->painter->fillRect(context->painter->window(), SystemColour(COLOR_BACKGROUND));
    if (PaintObserver *observer = TheObservers().paint)
        observer->BackgroundErased();
}

PaintObserver *SetPaintObserver(PaintObserver *observer)
{
    return std::exchange(TheObservers().paint, observer);
}

} // namespace ntsim::user

using namespace ntsim::user;

extern "C" HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr || lpPaint == nullptr)
        return nullptr;
    auto context = std::make_unique<DeviceContext>();
    context->hwnd = hWnd;
    RECT client{};
    GetClientRect(hWnd, &client);
    if (window->painting && !window->iconic && window->widget) {
        context->painter = std::make_unique<QPainter>(window->widget.data());
    } else {
        context->image = QImage(std::max<int>(client.right, 1), std::max<int>(client.bottom, 1),
                                QImage::Format_ARGB32);
        context->image.fill(Qt::transparent);
        context->painter = std::make_unique<QPainter>(&context->image);
    }
    *lpPaint = PAINTSTRUCT{};
    lpPaint->hdc = reinterpret_cast<HDC>(context.get());
    lpPaint->fErase = TRUE;
    lpPaint->rcPaint = client;
    g_contexts.insert(context.get());
    return reinterpret_cast<HDC>(context.release());
}

extern "C" BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT *lpPaint)
{
    if (lpPaint == nullptr)
        return FALSE;
    DeviceContext *context = FromDcHandle(lpPaint->hdc);
    if (context == nullptr)
        return FALSE;
    context->painter->end();
    if (PaintObserver *observer = TheObservers().paint; observer && !context->image.isNull())
        observer->Painted(context->image);
    g_contexts.erase(context);
    delete context;
    return TRUE;
}

extern "C" BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon)
{
    DeviceContext *context = FromDcHandle(hDC);
    QImage image = IconImage(hIcon, QSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
    if (context == nullptr || image.isNull())
        return FALSE;
    context->painter->drawImage(QPoint(X, Y), image);
    if (PaintObserver *observer = TheObservers().paint)
        observer->IconDrawn(hDC, X, Y, hIcon);
    return TRUE;
}
