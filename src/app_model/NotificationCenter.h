#pragma once
// The desktop's notification service as the view model uses it: whether the user lets the
// program show notifications, asking for it, and showing one now. Every call blocks and is
// made on a worker thread, never on the GUI thread; any may throw, and the model treats a
// failure as "nothing shown".
#include <string>

namespace vandrel {

// One notification to show at once, with the desktop's default sound.
struct NotificationRequest {
    // Stable for what the notice is about: a later request with the same identifier replaces
    // the earlier notification where the desktop can.
    std::string identifier;
    std::string title;
    std::string body;
};

class NotificationCenter {
public:
    enum class Authorization { notDetermined, denied, authorized, provisional };

    virtual ~NotificationCenter() = default;
    virtual Authorization authorizationStatus() = 0;
    // Asks for alerts and sounds (no badge); true when granted.
    virtual bool requestAuthorization() = 0;
    virtual void post(const NotificationRequest& request) = 0;
};

// The center of a program without a notification service: always denied, shows nothing.
class NoNotificationCenter final : public NotificationCenter {
public:
    Authorization authorizationStatus() override { return Authorization::denied; }
    bool requestAuthorization() override { return false; }
    void post(const NotificationRequest&) override {}
};

}  // namespace vandrel
