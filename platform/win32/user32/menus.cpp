#include "menus.h"

#include "window.h"

#include <QAction>
#include <QGuiApplication>
#include <QWindow>
#include <QTimer>
#include <QMenu>
#include <QPointer>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ntsim::user {
namespace {

struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::string text;
    bool isDefault = false; // shown bold; what a double click on the menu's icon would choose
};

struct Menu {
    HWND window = nullptr;
    std::vector<MenuItem> items;
};

std::set<Menu *> g_menus;
QPointer<QMenu> g_openPopup;

Menu *FromMenuHandle(HMENU handle)
{
    auto *menu = reinterpret_cast<Menu *>(handle);
    return g_menus.count(menu) ? menu : nullptr;
}

// The standard items of a window's system menu; moving is the desktop's, sizing is absent
// because dialogs here are not resizable.
std::unique_ptr<Menu> StandardSystemMenu(const Window &window)
{
    auto menu = std::make_unique<Menu>();
    menu->window = ToHandle(&window);
    const bool boxes = (window.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0;
    if (boxes)
        menu->items.push_back({MF_STRING | MF_GRAYED, SC_RESTORE, "&Restore"});
    menu->items.push_back({MF_STRING, SC_MOVE, "&Move"});
    if (window.style & WS_MINIMIZEBOX)
        menu->items.push_back({MF_STRING, SC_MINIMIZE, "Mi&nimize"});
    if (window.style & WS_MAXIMIZEBOX)
        menu->items.push_back({MF_STRING, SC_MAXIMIZE, "Ma&ximize"});
    if (boxes)
        menu->items.push_back({MF_SEPARATOR, 0, {}});
    menu->items.push_back({MF_STRING, SC_CLOSE, "&Close\tAlt+F4", true});
    return menu;
}

const MenuItem *ItemOf(const Menu &menu, UINT item, UINT flags)
{
    if (flags & MF_BYPOSITION)
        return item < menu.items.size() ? &menu.items[item] : nullptr;
    for (const MenuItem &entry : menu.items)
        if (!(entry.flags & MF_SEPARATOR) && entry.id == item)
            return &entry;
    return nullptr;
}

} // namespace

void ShowSystemMenu(HWND hwnd, const POINT *at)
{
    Window *window = FromHandle(hwnd);
    HMENU handle = GetSystemMenu(hwnd, FALSE);
    Menu *menu = FromMenuHandle(handle);
    if (window == nullptr || menu == nullptr || !window->widget)
        return;
    if (g_openPopup)
        g_openPopup->close();
    auto *popup = new QMenu(window->widget);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    const LPARAM where = at ? MAKELPARAM(at->x, at->y) : 0;
    for (const MenuItem &item : menu->items) {
        if (item.flags & MF_SEPARATOR) {
            popup->addSeparator();
            continue;
        }
        QAction *action = popup->addAction(QString::fromStdString(item.text));
        action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        if (item.isDefault) {
            QFont bold = action->font();
            bold.setBold(true);
            action->setFont(bold);
        }
        const UINT_PTR id = item.id;
        // The command comes once the menu has closed, not from inside it: what it starts (a
        // modal box, the window's end) must not run while the menu is still on the stack.
        QObject::connect(action, &QAction::triggered, popup,
                         [hwnd, id, where] { PostMessageA(hwnd, WM_SYSCOMMAND, id, where); });
    }
    // The menu is the window's: when it closes the window is the active one still, even where the
    // desktop gave the menu the activation while it was open.
    QPointer<QWidget> owner = window->widget;
    QPointer<QMenu> menuWidget = popup;
    QObject::connect(popup, &QMenu::aboutToHide, popup, [owner, menuWidget] {
        QTimer::singleShot(0, [owner, menuWidget] {
            QWindow *focus = QGuiApplication::focusWindow();
            if (owner && owner->isVisible() &&
                (focus == nullptr || (menuWidget && focus == menuWidget->windowHandle())))
                owner->activateWindow();
        });
    });
    g_openPopup = popup;
    QPoint position = at ? QPoint(at->x, at->y) : window->widget->mapToGlobal(QPoint(0, 0));
    popup->popup(position);
}

QMenu *OpenPopupMenu()
{
    return g_openPopup && g_openPopup->isVisible() ? g_openPopup.data() : nullptr;
}

void DestroySystemMenu(HMENU handle)
{
    Menu *menu = FromMenuHandle(handle);
    if (menu == nullptr)
        return;
    if (g_openPopup && g_openPopup->parentWidget()) {
        Window *owner = FromWidget(g_openPopup->parentWidget());
        if (owner && ToHandle(owner) == menu->window)
            g_openPopup->close();
    }
    g_menus.erase(menu);
    delete menu;
}

} // namespace ntsim::user

using namespace ntsim::user;

extern "C" HMENU WINAPI GetSystemMenu(HWND hWnd, BOOL bRevert)
{
    Window *window = FromHandle(hWnd);
    if (window == nullptr || window->parent != nullptr || !(window->style & WS_SYSMENU))
        return nullptr;
    if (bRevert) {
        if (window->systemMenu) {
            DestroySystemMenu(window->systemMenu);
            window->systemMenu = nullptr;
        }
        return nullptr;
    }
    if (window->systemMenu == nullptr) {
        Menu *menu = StandardSystemMenu(*window).release();
        g_menus.insert(menu);
        window->systemMenu = reinterpret_cast<HMENU>(menu);
    }
    return window->systemMenu;
}

extern "C" BOOL WINAPI IsMenu(HMENU hMenu)
{
    return FromMenuHandle(hMenu) != nullptr;
}

extern "C" BOOL WINAPI AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem)
{
    Menu *menu = FromMenuHandle(hMenu);
    if (menu == nullptr)
        return FALSE;
    if (uFlags & MF_SEPARATOR) {
        menu->items.push_back({MF_SEPARATOR, 0, {}});
        return TRUE;
    }
    if (uFlags & ~(MF_GRAYED | MF_DISABLED))
        return FALSE; // pop-ups, bitmaps and owner-drawn items are not provided
    if (lpNewItem == nullptr)
        return FALSE;
    menu->items.push_back({uFlags, uIDNewItem, lpNewItem});
    return TRUE;
}

extern "C" BOOL WINAPI SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos)
{
    Menu *menu = FromMenuHandle(hMenu);
    if (menu == nullptr)
        return FALSE;
    const MenuItem *chosen = uItem == UINT(-1) ? nullptr : ItemOf(*menu, uItem, fByPos ? MF_BYPOSITION : MF_BYCOMMAND);
    if (uItem != UINT(-1) && (chosen == nullptr || (chosen->flags & MF_SEPARATOR)))
        return FALSE;
    for (MenuItem &item : menu->items)
        item.isDefault = &item == chosen;
    return TRUE;
}

extern "C" UINT WINAPI GetMenuDefaultItem(HMENU hMenu, UINT fByPos, UINT)
{
    Menu *menu = FromMenuHandle(hMenu);
    if (menu == nullptr)
        return UINT(-1);
    for (size_t i = 0; i < menu->items.size(); ++i)
        if (menu->items[i].isDefault)
            return fByPos ? UINT(i) : UINT(menu->items[i].id);
    return UINT(-1);
}

extern "C" int WINAPI GetMenuItemCount(HMENU hMenu)
{
    Menu *menu = FromMenuHandle(hMenu);
    return menu ? int(menu->items.size()) : -1;
}

extern "C" UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos)
{
    Menu *menu = FromMenuHandle(hMenu);
    if (menu == nullptr || nPos < 0 || size_t(nPos) >= menu->items.size())
        return UINT(-1);
    const MenuItem &item = menu->items[size_t(nPos)];
    return (item.flags & MF_SEPARATOR) ? 0 : UINT(item.id);
}

extern "C" int WINAPI GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags)
{
    Menu *menu = FromMenuHandle(hMenu);
    const MenuItem *item = menu ? ItemOf(*menu, uIDItem, flags) : nullptr;
    if (item == nullptr)
        return 0;
    if (lpString == nullptr || cchMax <= 0)
        return int(item->text.size());
    size_t count = std::min(item->text.size(), size_t(cchMax - 1));
    std::memcpy(lpString, item->text.data(), count);
    lpString[count] = '\0';
    return int(count);
}
