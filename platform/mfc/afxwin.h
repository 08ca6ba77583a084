// The dialog application framework: the application object, windows, dialogs, buttons, menus,
// paint device contexts, strings and message maps, over the platform's window layer.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>

#ifndef _T
#define _T(x) x
#endif
typedef char TCHAR;
typedef char *LPTSTR;
typedef const char *LPCTSTR;

#define afx_msg
#define AFXAPI

#define ID_HELP 0xE146

class CCmdTarget;
class CWnd;
class CWinApp;
class CDataExchange;

// Message maps: each entry names a message (and, for WM_COMMAND, a notification code and a range
// of control ids) and a thunk that calls the handler with the message's arguments unpacked.
typedef LRESULT (*AFX_PMSGTHUNK)(CCmdTarget *target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    AFX_PMSGTHUNK pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP *(*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY *lpEntries;
};

namespace afx {

template <class T>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
    using Class = C;
};

template <class T>
struct FirstArgument;
template <class C, class R, class A>
struct FirstArgument<R (C::*)(A)> {
    using Type = A;
};

// The thunks for each handler signature; `Handler` is a pointer to the member function.
template <auto Handler>
struct Thunk {
    using Class = typename MemberOf<decltype(Handler)>::Class;
    static Class *Target(CCmdTarget *target) { return static_cast<Class *>(target); }

    static LRESULT Command(CCmdTarget *target, WPARAM, LPARAM)
    {
        (Target(target)->*Handler)();
        return 0;
    }
    static LRESULT SysCommand(CCmdTarget *target, WPARAM wParam, LPARAM lParam)
    {
        (Target(target)->*Handler)(UINT(wParam), lParam);
        return 0;
    }
    static LRESULT Timer(CCmdTarget *target, WPARAM wParam, LPARAM)
    {
        // The timer id is a UINT_PTR here and a UINT on older platforms; either handler fits.
        (Target(target)->*Handler)(static_cast<typename FirstArgument<decltype(Handler)>::Type>(wParam));
        return 0;
    }
    static LRESULT HelpInfo(CCmdTarget *target, WPARAM, LPARAM lParam)
    {
        return (Target(target)->*Handler)(reinterpret_cast<HELPINFO *>(lParam));
    }
    static LRESULT QueryDragIcon(CCmdTarget *target, WPARAM, LPARAM)
    {
        return reinterpret_cast<LRESULT>((Target(target)->*Handler)());
    }
};

} // namespace afx

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP *GetThisMessageMap();                                                  \
    virtual const AFX_MSGMAP *GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP *theClass::GetMessageMap() const { return GetThisMessageMap(); }             \
    const AFX_MSGMAP *theClass::GetThisMessageMap()                                                \
    {                                                                                              \
        using ThisClass [[maybe_unused]] = theClass;                                               \
        typedef baseClass TheBaseClass;                                                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                          \
            {0, 0, 0, 0, nullptr}};                                                                \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
        return &messageMap;                                                                        \
    }

#define ON_COMMAND(id, memberFxn)                                                                  \
    {WM_COMMAND, 0, (UINT)(id), (UINT)(id), &::afx::Thunk<&ThisClass::memberFxn>::Command},
#define ON_BN_CLICKED(id, memberFxn)                                                               \
    {WM_COMMAND, BN_CLICKED, (UINT)(id), (UINT)(id), &::afx::Thunk<&ThisClass::memberFxn>::Command},
#define ON_WM_SYSCOMMAND()                                                                         \
    {WM_SYSCOMMAND, 0, 0, 0, &::afx::Thunk<&ThisClass::OnSysCommand>::SysCommand},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, &::afx::Thunk<&ThisClass::OnPaint>::Command},
#define ON_WM_QUERYDRAGICON()                                                                      \
    {WM_QUERYDRAGICON, 0, 0, 0, &::afx::Thunk<&ThisClass::OnQueryDragIcon>::QueryDragIcon},
#define ON_WM_HELPINFO()                                                                           \
    {WM_HELP, 0, 0, 0, &::afx::Thunk<&ThisClass::OnHelpInfo>::HelpInfo},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, &::afx::Thunk<&ThisClass::OnTimer>::Timer},

// A text string.
class CString {
public:
    CString() = default;
    CString(LPCTSTR text) : m_text(text ? text : "") {}
    CString(const CString &) = default;
    CString &operator=(const CString &) = default;
    CString &operator=(LPCTSTR text)
    {
        m_text = text ? text : "";
        return *this;
    }

    // Loads a string resource of the program; FALSE (and an empty string) when there is none.
    BOOL LoadString(UINT nID);
    // Formats as printf does.
    void Format(LPCTSTR lpszFormat, ...) __attribute__((format(printf, 2, 3)));
    BOOL IsEmpty() const { return m_text.empty(); }
    int GetLength() const { return int(m_text.size()); }
    void Empty() { m_text.clear(); }
    operator LPCTSTR() const { return m_text.c_str(); }

    friend bool operator==(const CString &a, const CString &b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString &a, LPCTSTR b) { return a.m_text == (b ? b : ""); }

private:
    std::string m_text;
};

class CRect : public tagRECT {
public:
    CRect() : tagRECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : tagRECT{l, t, r, b} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    operator LPRECT() { return this; }
    operator const RECT *() const { return this; }
};

class CObject {
public:
    virtual ~CObject() = default;
};

// The base of everything that takes commands: it owns a message map.
class CCmdTarget : public CObject {
public:
    // Looks the command up in this object's message map and calls its handler.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

protected:
    static const AFX_MSGMAP *GetThisMessageMap();
    virtual const AFX_MSGMAP *GetMessageMap() const;
    const AFX_MSGMAP_ENTRY *FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const;
    friend class CWnd;
};

class CMenu : public CObject {
public:
    HMENU m_hMenu = nullptr;

    static CMenu *FromHandle(HMENU hMenu);
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int nPos) const;
    int GetMenuString(UINT nIDItem, LPTSTR lpString, int nMaxCount, UINT nFlags) const;
    operator HMENU() const { return m_hMenu; }
};

class CDC : public CObject {
public:
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON hIcon);
    operator HDC() const { return m_hDC; }
};

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd &) = delete;
    CWnd &operator=(const CWnd &) = delete;

    HWND m_hWnd = nullptr;

    // The object of a window: the one attached to it, or one made for it and kept as long as the
    // window lives.
    static CWnd *FromHandle(HWND hWnd);
    static CWnd *FromHandlePermanent(HWND hWnd);
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }

    CWnd *GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    CWnd *GetParent() const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void SetWindowText(LPCTSTR lpszString);
    int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
    void GetWindowText(CString &rString) const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    CMenu *GetSystemMenu(BOOL bRevert) const;
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;
    BOOL IsIconic() const;
    void GetClientRect(LPRECT lpRect) const;
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void(CALLBACK *lpfnTimer)(HWND, UINT, UINT_PTR, DWORD));
    BOOL KillTimer(UINT_PTR nIDEvent);
    BOOL DestroyWindow();

    // The message being handled, given to the default processing of the window.
    LRESULT Default();

    // The window procedure of every window the framework owns.
    static LRESULT CALLBACK WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual void PostNcDestroy();

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    // F1: a window of its own asks the main window for the Help command.
    afx_msg BOOL OnHelpInfo(HELPINFO *pHelpInfo);

    // Makes this object the window's own: its messages come here from now on.
    void SubclassWindow(HWND hWnd);
    void OnNcDestroy();

    WNDPROC m_pfnSuper = nullptr;

private:
    bool m_bMadeForHandle = false; // made by FromHandle, freed with its window

    DECLARE_MESSAGE_MAP()
};

class CButton : public CWnd {
public:
    void SetCheck(int nCheck);
    int GetCheck() const;
    HICON SetIcon(HICON hIcon);
    HICON GetIcon() const;
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd *pWnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

protected:
    HWND m_hWnd;
};

class CDataExchange {
public:
    CDataExchange(CWnd *pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    CWnd *m_pDlgWnd;
};

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd *pParentWnd = nullptr);

    virtual INT_PTR DoModal();
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    virtual BOOL OnInitDialog();

protected:
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange *pDX);

    UINT m_nIDTemplate;
    CWnd *m_pParentWnd;

    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};

// The application: there is one, a global object, constructed before the program starts.
class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    virtual ~CWinApp();

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    virtual int Run();

    // Three-dimensional controls: the platform draws them itself, so this changes nothing.
    BOOL Enable3dControlsStatic();
    HICON LoadIcon(UINT nIDResource) const;
    HICON LoadIcon(LPCTSTR lpszResourceName) const;

    afx_msg void OnHelp();

    LPCTSTR m_pszAppName = nullptr; // the executable's base name when no name was given
    LPCTSTR m_pszExeName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CWnd *m_pMainWnd = nullptr;

private:
    std::string m_appName;
    std::string m_exeName;

    DECLARE_MESSAGE_MAP()
};

CWinApp *AFXAPI AfxGetApp();
CWnd *AFXAPI AfxGetMainWnd();
HINSTANCE AFXAPI AfxGetInstanceHandle();
HINSTANCE AFXAPI AfxGetResourceHandle();
// The framework's entry point, which the program's main() runs.
int AFXAPI AfxWinMain(int argc, char **argv);
