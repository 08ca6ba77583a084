// The application object and the framework's start and end.
#include <afxwin.h>

#include <ntsim/desktop.h>
#include <ntsim/display.h>
#include <ntsim/process.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// The program's one application object, which the framework's room of the process (ntsim/process.h)
// points to from its construction, before main, to its destruction.
CWinApp *&TheApp()
{
    struct Application {
        CWinApp *app = nullptr;
    };
    static Application &application = ntsim::process::Enter<Application>(ntsim::process::Room::Application);
    return application.app;
}

std::string ExecutableBaseName()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string name = length > 0 ? std::string(path, size_t(length)) : std::string("program");
    name = name.substr(name.find_last_of('/') + 1);
    if (size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

const char *g_startingProgram = "program";

// While the platform plugin starts, its complaints about a display that does not answer would
// come as several lines and end in an abort; the user gets one line and a failing status.
void ReportUnreachableDisplay(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type != QtFatalMsg)
        return;
    const char *display = std::getenv("DISPLAY");
    std::fprintf(stderr, "%s: cannot start: the display %s does not answer\n", g_startingProgram,
                 display != nullptr && *display != '\0' ? display : "named by the environment");
    std::fflush(stderr);
    _exit(1);
}

} // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName)
{
    TheApp() = this;
    m_exeName = ExecutableBaseName();
    m_appName = lpszAppName ? lpszAppName : m_exeName;
    m_pszAppName = m_appName.c_str();
    m_pszExeName = m_exeName.c_str();
}

CWinApp::~CWinApp()
{
    if (TheApp() == this)
        TheApp() = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run()
{
    QApplication::exec();
    return ExitInstance();
}

BOOL CWinApp::Enable3dControlsStatic() { return TRUE; }

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource));
}

HICON CWinApp::LoadIcon(LPCTSTR lpszResourceName) const
{
    return ::LoadIconA(AfxGetResourceHandle(), lpszResourceName);
}

// No help file comes with programs here; the command says so instead of failing silently.
void CWinApp::OnHelp()
{
    ::MessageBoxA(AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr, "No help is available.", m_pszAppName,
                  MB_OK | MB_ICONINFORMATION);
}

CWinApp *AFXAPI AfxGetApp() { return TheApp(); }
CWnd *AFXAPI AfxGetMainWnd() { return TheApp() ? TheApp()->m_pMainWnd : nullptr; }

HINSTANCE AFXAPI AfxGetInstanceHandle()
{
    CWinApp *app = TheApp();
    return app && app->m_hInstance ? app->m_hInstance : ::GetModuleHandleA(nullptr);
}

HINSTANCE AFXAPI AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

int AFXAPI AfxWinMain(int argc, char **argv)
{
    CWinApp *app = AfxGetApp();
    const char *name = app ? app->m_pszAppName : "program";
    if (app == nullptr) {
        std::fprintf(stderr, "%s: the program has no application object\n", name);
        return 1;
    }
    if (ntsim::DisplaySetting().empty()) {
        std::fprintf(stderr, "%s: cannot start: no display (%s)\n", name, ntsim::kNameADisplay);
        return 1;
    }
    g_startingProgram = name;
    QtMessageHandler previousHandler = qInstallMessageHandler(ReportUnreachableDisplay);
    QApplication application(argc, argv);
    qInstallMessageHandler(previousHandler);
    ntsim::ConfigureDesktop();
    app->m_hInstance = ::GetModuleHandleA(nullptr);
    // A program whose InitInstance returns FALSE enters no message loop: it ends at once.
    if (!app->InitInstance())
        return app->ExitInstance();
    return app->Run();
}
