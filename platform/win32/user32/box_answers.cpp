/*
 * Decides from a process-wide flag or the host's access whether offscreen boxes can be answered.
 */
#include "box_answers.h"

#include "host_windows.h"

#include <ntsim/desktop.h>

#include <QGuiApplication>

#include <atomic>

namespace ntsim::user {
namespace {

std::atomic<bool> g_inProcess{false};

} // namespace

bool OffscreenBoxesCanBeAnswered()
{
    return g_inProcess.load() || WindowsOfferedToHost();
}

void AnswerOffscreenBoxesInProcess(bool inProcess)
{
    g_inProcess = inProcess;
}

bool DesktopIsOffscreen()
{
    // The platform's name is asked for only once there is a desktop.
    return HasDesktop() && QGuiApplication::platformName() == QLatin1String("offscreen");
}

} // namespace ntsim::user
