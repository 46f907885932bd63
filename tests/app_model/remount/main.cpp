// The remount tests: a mount namespace of their own (PrivateMedia.h), then one
// QCoreApplication for the whole binary, as the view model's tests have.
#include <QCoreApplication>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "PrivateMedia.h"

namespace vandrel::test {
namespace {

std::string unavailable = "the private media folder was not set up";

std::string setUpPrivateMedia() {
    const auto failed = [](const std::string& step) { return step + ": " + std::strerror(errno); };
    if (::geteuid() != 0) return "needs root (a mount namespace of its own with a private /media)";
    if (!std::filesystem::is_directory("/media")) return "the system has no /media folder";
    // Needs a process of one thread (the file-system context is shared by threads).
    if (::unshare(CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWNS)");
    // Nothing mounted from here on reaches the other processes' mount tables.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("making / private");
    if (::mount("tmpfs", "/media", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0)
        return failed("mounting a tmpfs on /media");
    return {};
}

}  // namespace

std::string enterPrivateMedia() {
    unavailable = setUpPrivateMedia();
    return unavailable;
}

const std::string& privateMediaUnavailable() { return unavailable; }

std::filesystem::path privateMediaMount(const std::string& name) { return std::filesystem::path("/media/tester") / name; }

}  // namespace vandrel::test

int main(int argc, char** argv) {
    // Before QCoreApplication: its threads would keep the process out of a new namespace.
    vandrel::test::enterPrivateMedia();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
