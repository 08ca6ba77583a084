// Menus, device contexts and strings.
#include <afxwin.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

CMenu *CMenu::FromHandle(HMENU hMenu)
{
    static std::map<HMENU, std::unique_ptr<CMenu>> menus;
    if (hMenu == nullptr)
        return nullptr;
    std::unique_ptr<CMenu> &menu = menus[hMenu];
    if (!menu) {
        menu = std::make_unique<CMenu>();
        menu->m_hMenu = hMenu;
    }
    return menu.get();
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem)
{
    return ::AppendMenuA(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

UINT CMenu::GetMenuItemCount() const { return UINT(::GetMenuItemCount(m_hMenu)); }
UINT CMenu::GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }

int CMenu::GetMenuString(UINT nIDItem, LPTSTR lpString, int nMaxCount, UINT nFlags) const
{
    return ::GetMenuStringA(m_hMenu, nIDItem, lpString, nMaxCount, nFlags);
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

CPaintDC::CPaintDC(CWnd *pWnd) : m_hWnd(pWnd->m_hWnd)
{
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
}

BOOL CString::LoadString(UINT nID)
{
    char buffer[1024];
    int length = ::LoadStringA(AfxGetResourceHandle(), nID, buffer, int(sizeof buffer));
    m_text.assign(buffer, size_t(length));
    return length > 0;
}

void CString::Format(LPCTSTR lpszFormat, ...)
{
    va_list args;
    va_start(args, lpszFormat);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, lpszFormat, args);
    va_end(args);
    std::vector<char> buffer(size_t(length > 0 ? length : 0) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), lpszFormat, again);
    va_end(again);
    m_text.assign(buffer.data(), size_t(length > 0 ? length : 0));
}
