// `ntsim panel`: the switch panel on a board of a running host.
#include "outside_commands.h"
#include "lines_table.h"
#include "outside_host.h"

#include "panel_window.h"

#include <ntsim/display.h>

#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace ntsim::tool {
namespace {

// The board of a host, as the panel sees it. A host that went away is looked for again at each
// refresh, so that the panel goes on once a new one is up.
class HostPanelBoard final : public panel::PanelBoard {
public:
    HostPanelBoard(HostLink link, unsigned board) : link_(std::move(link)), board_(board) {}
    std::string Name() const override { return "board" + std::to_string(board_); }

    std::optional<panel::BoardLineStates> Lines(std::string &why) override
    {
        if (!Reach(why))
            return std::nullopt;
        auto boards = link_->ReadLines(board_, why);
        if (!boards || boards->size() != 1)
            return Lost(why);
        return boards->front().lines;
    }

    panel::BoardNames Names() override
    {
        panel::BoardNames named;
        std::string why;
        auto names = link_ ? link_->ReadNames(board_, why) : std::nullopt;
        if (!names)
            return named;
        for (unsigned port = 0; port < kPortCount; ++port) {
            named.ports[port] = NameOf(*names, board_, port, 0xFF);
            for (unsigned bit = 0; bit < Ppi8255::kBitsPerPort; ++bit)
                named.lines[port * Ppi8255::kBitsPerPort + bit] = NameOf(*names, board_, port, 1u << bit);
        }
        return named;
    }

    bool Drive(const OutsideDrive &drive, std::string &why) override
    {
        if (!Reach(why))
            return false;
        if (!link_->Drive(board_, std::span(&drive, 1), why)) {
            Lost(why);
            return false;
        }
        return true;
    }

private:
    bool Reach(std::string &why)
    {
        if (!link_)
            link_.link = host::OutsideLink::Connect(link_.socket.path, why);
        if (!link_)
            why = "ntsim: " + link_.socket.setting + ": no host to talk to: " + why;
        return static_cast<bool>(link_);
    }
    std::nullopt_t Lost(std::string &why)
    {
        why = "ntsim: " + link_.socket.setting + ": " + why;
        link_.link.reset();
        return std::nullopt;
    }

    HostLink link_;
    unsigned board_;
};

const char *g_display = "DISPLAY";
QString g_firstWarning;

// Qt's own words for a display it cannot reach are several lines and an abort: one line instead,
// with its first word on the matter as the reason. Installed while the application starts only.
void ReportUnreachableDisplay(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtFatalMsg) {
        if (g_firstWarning.isEmpty())
            g_firstWarning = message.split('\n').front();
        return;
    }
    QString reason = g_firstWarning.isEmpty() ? message.split('\n').front() : g_firstWarning;
    fprintf(stderr, "ntsim: %s: cannot show the panel: %s\n", g_display, qPrintable(reason));
    fflush(stderr);
    _exit(kSetting);
}

int g_endingSignal[2] = {-1, -1};

void NoteEndingSignal(int)
{
    const char byte = 1;
    (void)!write(g_endingSignal[1], &byte, 1);
}

// SIGINT and SIGTERM close the panel as its window's close does, so that it ends as every other
// long-running command does: with status 0.
void QuitOnEndingSignals(QApplication &application)
{
    if (pipe2(g_endingSignal, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_endingSignal[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, &QApplication::quit);
    struct sigaction action{};
    action.sa_handler = NoteEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int RunPanel(const OutsideSettings &settings, int argc, char **argv)
{
    static const std::string displaySetting = DisplaySetting();
    if (displaySetting.empty()) {
        fprintf(stderr, "ntsim: DISPLAY: not set: no display to show the panel on (%s)\n", kNameADisplay);
        return kSetting;
    }
    g_display = displaySetting.c_str();

    auto link = ConnectToHost(settings.socketOption);
    if (!link)
        return kSetting;
    unsigned board = settings.board.value_or(0);
    std::string why;
    if (!link->ReadLines(board, why))
        return link.RequestFailed(board, why);

    QtMessageHandler previous = qInstallMessageHandler(ReportUnreachableDisplay);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    QuitOnEndingSignals(application);
    HostPanelBoard hostBoard(std::move(link), board);
    panel::PanelWindow window(hostBoard);
    window.show();
    return application.exec() == 0 ? kDone : kFailed;
}

} // namespace ntsim::tool
