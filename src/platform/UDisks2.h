#pragma once
// The few calls of UDisks2 (udisksd on the system bus) the program makes: find the object of
// a block device, give its file system a new label, unmount it and mount it again. Each
// call blocks for at most the client's time-out.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vandrel::platform {

// A UDisks2 call that did not succeed.
class UDisks2Error : public std::runtime_error {
public:
    enum class Kind {
        unavailable,  // no system bus, no udisksd on it, or no object for the device
        refused,      // udisksd (or the bus on its behalf) refused; see code()
    };

    UDisks2Error(Kind kind, int code, const std::string& message)
        : std::runtime_error(message), kind_(kind), code_(code) {}

    Kind kind() const noexcept { return kind_; }
    // For `refused`: the number of the refusal in UDisks2's error enumeration
    // (Failed 0, ..., NotAuthorized 3, ..., TimedOut 12, ..., DeviceBusy 14).
    int code() const noexcept { return code_; }

private:
    Kind kind_;
    int code_;
};

// The number of a D-Bus error name in UDisks2's error enumeration: its own names
// ("org.freedesktop.UDisks2.Error.DeviceBusy" 14), the bus's access refusal as NotAuthorized
// (3), a missing reply as TimedOut (12), any other refusal as Failed (0). -1 for the names
// that mean there is nobody to ask (no such service, object, interface or method).
int udisks2ErrorCode(std::string_view dbusErrorName);

class UDisks2Client {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{60000};

    // Connects to the system bus; without one every call fails with `unavailable`.
    explicit UDisks2Client(std::chrono::milliseconds timeout = kDefaultTimeout);
    ~UDisks2Client();
    UDisks2Client(const UDisks2Client&) = delete;
    UDisks2Client& operator=(const UDisks2Client&) = delete;

    // The object path of the block device with device file `devicePath` ("/dev/sdb1"),
    // through Manager.ResolveDevice; `unavailable` when UDisks2 knows none.
    std::string resolveBlockDevice(const std::string& devicePath);
    // Filesystem.SetLabel of the object.
    void setLabel(const std::string& objectPath, const std::string& label);
    // Filesystem.Unmount of the object.
    void unmount(const std::string& objectPath);
    // Filesystem.Mount of the object; returns where it was mounted.
    std::string mount(const std::string& objectPath);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::chrono::milliseconds timeout_;
};

}  // namespace vandrel::platform
