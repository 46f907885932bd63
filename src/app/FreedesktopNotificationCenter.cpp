/*
 * Shows desktop notices and tells whether they can be shown, through blocking D-Bus calls that all
 * take one path: a message is built, then answerOf sends it and returns the reply or throws.
 * Posting asks the server for its capabilities, looks up the identifier's last id, sends Notify
 * and stores the id that comes back. The mutex guards the id map alone and is not held during a
 * bus call.
 */
#include "app/FreedesktopNotificationCenter.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

#include <stdexcept>

namespace vandrel {

namespace {
QDBusMessage busCall(const QString& method) {
    return QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          method);
}

// Turns everything but a normal reply, a time-out included, into an exception, so callers read
// arguments() without checking the message type.
QDBusMessage answerOf(QDBusConnection& bus, const QDBusMessage& call) {
    QDBusMessage answer = bus.call(call, QDBus::Block, FreedesktopNotificationCenter::kTimeoutMilliseconds);
    if (answer.type() != QDBusMessage::ReplyMessage)
        throw std::runtime_error("D-Bus: " + answer.errorName().toStdString() + " " +
                                 answer.errorMessage().toStdString());
    return answer;
}

// One pass over the source text, so the ampersands it writes are not escaped again: A&B becomes
// A&amp;B, not A&amp;amp;B.
QString escapedMarkup(const std::string& text) {
    QString out;
    for (const QChar c : QString::fromStdString(text)) {
        if (c == u'&') out += QStringLiteral("&amp;");
        else if (c == u'<') out += QStringLiteral("&lt;");
        else if (c == u'>') out += QStringLiteral("&gt;");
        else out += c;
    }
    return out;
}
}  // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection bus) : bus_(std::move(bus)) {}

NotificationCenter::Authorization FreedesktopNotificationCenter::authorizationStatus() {
    if (!bus_.isConnected()) return Authorization::denied;
    QDBusMessage owner = busCall("NameHasOwner");
    owner << QString(kService);
    // value(0) of an empty argument list is an invalid QVariant, which reads as false, so such a
    // reply counts as no owner.
    if (answerOf(bus_, owner).arguments().value(0).toBool()) return Authorization::authorized;
    const QStringList activatable = answerOf(bus_, busCall("ListActivatableNames")).arguments().value(0).toStringList();
    return activatable.contains(kService) ? Authorization::authorized : Authorization::denied;
}

bool FreedesktopNotificationCenter::requestAuthorization() {
    // Kept for the interface's sake: the desktop never leaves it undetermined.
    return authorizationStatus() == Authorization::authorized;
}

bool FreedesktopNotificationCenter::serverUnderstandsMarkup() {
    const QDBusMessage answer =
        answerOf(bus_, QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities"));
    return answer.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
}

void FreedesktopNotificationCenter::post(const NotificationRequest& request) {
    // Asked anew at each post, so a server that was replaced while the program runs is judged by
    // its present capabilities.
    const QString body = serverUnderstandsMarkup() ? escapedMarkup(request.body) : QString::fromStdString(request.body);
    // 0 asks the server for a new notice; a known identifier sends its last id instead.
    quint32 replaces = 0;
    {
        // The id is copied out and the lock released before Notify, so a slow server does not hold
        // up other threads at the map.
        std::lock_guard lock(mutex_);
        if (const auto it = serverIDs_.find(request.identifier); it != serverIDs_.end()) replaces = it->second;
    }
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    notify << QString(kApplicationName) << replaces << QString() << QString::fromStdString(request.title) << body
           << QStringList() << QVariantMap() << qint32(-1);
    const quint32 id = answerOf(bus_, notify).arguments().value(0).toUInt();
    std::lock_guard lock(mutex_);
    // Reached only after a successful Notify; a throw above leaves the earlier id in place.
    serverIDs_[request.identifier] = id;
}

}  // namespace vandrel
