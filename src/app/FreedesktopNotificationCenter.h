#pragma once
// The program's notifications on a freedesktop.org desktop: org.freedesktop.Notifications
// on the session bus.
//
// - Authorisation: authorized while the service's name has an owner or can be activated;
//   denied when it has neither, or when there is no session bus. (The desktop has no
//   per-program consent, so "not determined" never occurs.)
// - post: Notify("Vandrel", replaces_id, "", title, body, [], {}, -1). The center keeps
//   each identifier's last server id and passes it as replaces_id, so a repeat of a notice
//   replaces it on screen. The server's default sound plays (no "suppress-sound" hint).
//   Where the server lists the "body-markup" capability, "&", "<" and ">" of the body are
//   escaped, so a project name shows as written and never as markup.
//
// Every call blocks its thread for at most 5 s (a hung server times out) and may come from
// any thread; a failed or timed-out call throws std::runtime_error (the model shows nothing).
#include <QDBusConnection>

#include <map>
#include <mutex>
#include <string>

#include "app_model/NotificationCenter.h"

namespace vandrel {

class FreedesktopNotificationCenter final : public NotificationCenter {
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr const char* kApplicationName = "Vandrel";
    static constexpr int kTimeoutMilliseconds = 5000;

    // `bus`: the session bus unless given (tests pass a private one).
    explicit FreedesktopNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus());

    Authorization authorizationStatus() override;
    bool requestAuthorization() override;
    void post(const NotificationRequest& request) override;

private:
    bool serverUnderstandsMarkup();

    QDBusConnection bus_;
    std::mutex mutex_;
    std::map<std::string, quint32> serverIDs_;  // identifier → the server's id of its last notice
};

}  // namespace vandrel
