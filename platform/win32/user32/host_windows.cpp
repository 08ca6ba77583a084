#include "host_windows.h"

#include "automation.h"

#include <ntsim/desktop.h>
#include <ntsim/host_client.h>
#include <ntsim/host_windows.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace ntsim::user {
namespace {

// Lives as long as the process: the reader thread may still wait on it while the process ends.
host::WindowsAttachment *g_attachment = nullptr;
std::atomic<bool> g_offered{false};
// Held while a request is handed to the GUI thread, and by the application's end, after which
// nothing is handed over.
std::mutex g_handing;
bool g_applicationEnding = false;

void Answer(uint32_t tag, const automation::Answer &answer)
{
    QJsonObject json = answer.result;
    if (!answer.error.empty())
        json = QJsonObject{{"error", QString::fromStdString(answer.error)}};
    const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
    std::span<const std::byte> data(reinterpret_cast<const std::byte *>(answer.data.constData()), size_t(answer.data.size()));
    if (size_t(text.size()) + data.size() > host::MaxWindowAnswer()) {
        const std::string tooBig = "the answer (" + std::to_string(text.size() + data.size()) +
                                   " bytes) is larger than a message can carry";
        const QByteArray refusal = QJsonDocument(QJsonObject{{"error", QString::fromStdString(tooBig)}}).toJson(QJsonDocument::Compact);
        g_attachment->Answer(tag, refusal.toStdString(), {});
        return;
    }
    g_attachment->Answer(tag, text.toStdString(), data);
}

void Serve(uint32_t tag, const std::string &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (!document.isObject()) {
        automation::Answer refused;
        refused.error = "the request is no JSON object";
        return Answer(tag, refused);
    }
    automation::Serve(document.object(), [tag](automation::Answer answer) { Answer(tag, answer); });
}

void ReadRequests()
{
    host::WindowsAttachment::Request request;
    while (g_attachment->Next(request)) {
        std::lock_guard guard(g_handing);
        if (g_applicationEnding)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [tag = request.tag, json = request.json] { Serve(tag, json); },
            Qt::QueuedConnection);
    }
}

void EndWithTheApplication()
{
    std::lock_guard guard(g_handing);
    g_applicationEnding = true;
    g_attachment->Shutdown();
}

} // namespace

void OfferWindowsToHost()
{
    static bool tried = false;
    if (tried || !HasDesktop())
        return;
    tried = true;
    const char *socket = host::client::HostSocketPath();
    if (socket == nullptr)
        return;
    const std::string name = QCoreApplication::applicationName().toStdString();
    std::string why;
    auto attachment = host::WindowsAttachment::Attach(socket, uint32_t(getpid()), name, why);
    if (attachment == nullptr) {
        std::fprintf(stderr, "%s: NTSIM_HOST=%s: the windows cannot be reached through the host: %s\n", name.c_str(),
                     socket, why.c_str());
        return;
    }
    g_attachment = attachment.release();
    g_offered = true;
    qAddPostRoutine(EndWithTheApplication);
    std::thread(ReadRequests).detach();
}

bool WindowsOfferedToHost()
{
    return g_offered;
}

} // namespace ntsim::user
