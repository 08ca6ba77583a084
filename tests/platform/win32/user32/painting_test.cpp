// Icons and painting: the window's icons, the minimised window's painting (which Qt and the desktop
// never ask for, so a test drives it), and the drag icon.
#include "dialog_fixture.h"
#include "test_resources.h"

#include <QIcon>
#include <QWidget>

namespace {

// The painting of a minimised window as programs write it: erase the icon's background, then
// draw the icon centred in the client area.
void PaintIconic(HWND hwnd, HICON icon)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    SendMessageA(hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT rect;
    GetClientRect(hwnd, &rect);
    const int x = (rect.right - rect.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (rect.bottom - rect.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, icon);
    EndPaint(hwnd, &ps);
}

} // namespace

TEST_F(DialogTest, WindowIconsComeFromWmSetIcon)
{
    HICON app = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_APP));
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(4242)), nullptr);
    Run(IDD_PANEL, [&](HWND dialog) {
        EXPECT_TRUE(ntsim::test::WidgetOf(dialog)->windowIcon().isNull());
        EXPECT_EQ(SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app)), 0);
        EXPECT_EQ(SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(app)), 0);
        EXPECT_EQ(SendMessageA(dialog, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(app));
        const QIcon icon = ntsim::test::WidgetOf(dialog)->windowIcon();
        EXPECT_FALSE(icon.isNull());
        EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
        EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    });
}

TEST_F(DialogTest, IconicWindowPaintsItsIconCentred)
{
    HICON app = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_APP));
    HICON green = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_GREEN));
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
    struct Case {
        QSize client;
        int x, y;
    };
    // The centring divides toward zero: (20 - 32 + 1) / 2 is -5, not -6.
    const Case cases[] = {{{36, 36}, 2, 2}, {{20, 20}, -5, -5}, {{32, 40}, 0, 4}};
    run.handle = [green](HWND hwnd, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        if (msg != WM_PAINT || !IsIconic(hwnd))
            return -1;
        PaintIconic(hwnd, green);
        return TRUE;
    };
    Run(IDD_PANEL, [&](HWND dialog) {
        EXPECT_FALSE(IsIconic(dialog));
        for (const Case &c : cases) {
            ntsim::test::SetIconic(dialog, true, c.client);
            EXPECT_TRUE(IsIconic(dialog));
            RECT client;
            GetClientRect(dialog, &client);
            EXPECT_EQ(client.right, c.client.width());
            ntsim::test::Painting painting = ntsim::test::PaintWindow(dialog);
            EXPECT_TRUE(painting.backgroundErased);
            ASSERT_EQ(painting.icons.size(), 1u);
            EXPECT_EQ(painting.icons[0].x, c.x);
            EXPECT_EQ(painting.icons[0].y, c.y);
            EXPECT_EQ(painting.icons[0].icon, green);
            ASSERT_EQ(painting.image.size(), c.client);
            const QPoint inside(std::max(c.x, 0) + 1, std::max(c.y, 0) + 1);
            EXPECT_EQ(painting.image.pixelColor(inside).rgb() & 0xFFFFFF, 0x00FF00u);
        }
        // Not minimised, the window paints as usual and draws no icon.
        ntsim::test::SetIconic(dialog, false);
        ntsim::test::Painting painting = ntsim::test::PaintWindow(dialog);
        EXPECT_TRUE(painting.icons.empty());
        EXPECT_FALSE(painting.backgroundErased);
    });
    (void)app;
}

TEST_F(DialogTest, DragIconIsWhatTheDialogProcedureAnswers)
{
    HICON app = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_APP));
    run.handle = [app](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        return msg == WM_QUERYDRAGICON ? reinterpret_cast<INT_PTR>(app) : -1;
    };
    LRESULT answer = 0, unanswered = 1;
    Run(IDD_PANEL, [&](HWND dialog) {
        answer = SendMessageA(dialog, WM_QUERYDRAGICON, 0, 0);
        unanswered = DefWindowProcA(dialog, WM_QUERYDRAGICON, 0, 0);
    });
    EXPECT_EQ(answer, reinterpret_cast<LRESULT>(app));
    EXPECT_EQ(unanswered, 0); // the desktop then drags its own default icon
}

TEST_F(DialogTest, PaintingCallsRefuseWhatIsNotTheirs)
{
    PAINTSTRUCT ps{};
    EXPECT_EQ(BeginPaint(nullptr, &ps), nullptr);
    EXPECT_FALSE(EndPaint(nullptr, &ps));
    EXPECT_FALSE(DrawIcon(reinterpret_cast<HDC>(&ps), 0, 0, nullptr));
    Run(IDD_PANEL, [&](HWND dialog) {
        HDC dc = BeginPaint(dialog, &ps);
        ASSERT_NE(dc, nullptr);
        EXPECT_FALSE(DrawIcon(dc, 0, 0, reinterpret_cast<HICON>(&ps))); // not an icon
        EXPECT_TRUE(EndPaint(dialog, &ps));
        EXPECT_FALSE(EndPaint(dialog, &ps)); // once only
    });
}
