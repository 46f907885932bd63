#pragma once
// The real program on a private X server talking to the company catalog at a fake server in
// the test process (FakeCatalogServer with FakeCatalogDevice, HTTPS on 127.0.0.1 signed by a
// test CA), with the private Secret Service session of XvfbCloudProgramTest for the device
// credential.
//
// The program trusts only the system's anchors, and it keeps doing so: it is started inside
// a private mount namespace (unshare --mount, private propagation; root only) where
//   - /etc/ssl/certs, the folder of libcurl's CA bundle and CA path here, is a folder of the
//     test's holding the system bundle with the test CA added, and
//   - /usr/bin is overlaid by a folder holding a stand-in for /usr/bin/xdg-open (the browser
//     opener's launcher) that writes the address it was given to a file of the test and,
//     for the fake cloud's authorisation page, follows it to its redirect (the sign-in
//     approved, as a person's browser does after "Разрешить").
// Nothing outside that one process sees either mount, and the program's code is the shipped
// one. The test acts as the user in the browser by approving the fake's device. A test may
// also put its media folder over /media (withMediaFolder), holding loop disks mounted where
// the desktop mounts removable disks (desktopDisk), and answer the folder panel.
//
// Texts on the display are found by OCR (XvfbScreenTextTest), so the tests click buttons and
// look for disks by their words rather than by fixed places. Skipped with the reason without
// root, mount namespaces, overlayfs or what XvfbScreenTextTest needs.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "StoreTestSupport.h"
#include "XvfbScreenTextTest.h"
#include "catalog/CatalogCredentialStore.h"
#include "platform/KeyValueStore.h"
#include "store/SQLiteStore.h"
#include "support/FakeCatalogDevice.h"
#include "support/FakeCatalogServer.h"
#include "support/LoopVolume.h"

namespace vandrel::test {

class XvfbCatalogProgramTest : public XvfbScreenTextTest {
protected:
    using XvfbScreenTextTest::XvfbScreenTextTest;
    void SetUp() override {
        XvfbScreenTextTest::SetUp();
        if (IsSkipped()) return;
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: the program runs in a private mount namespace";
        if (onPath("unshare").empty()) GTEST_SKIP() << "unshare is missing (package util-linux)";
        writeTrustFolder();
        writeBrowserStandIn();
        // The namespace and both mounts, tried once on their own.
        ChildProcess probe(namespaced({"/bin/sh", "-c", "test -x /usr/bin/xdg-open && grep -q . /etc/ssl/certs/ca-certificates.crt"}),
                           ChildProcess::Options{dir_ / "namespace.log", std::nullopt, environment()});
        const auto status = probe.wait(std::chrono::seconds(60));
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
            GTEST_SKIP() << "no private mount namespace with bind and overlay mounts here: " << readFile(dir_ / "namespace.log");
        forgetCredential();
        device_.setApproval(FakeCatalogDevice::Approval::pending);
        if (!namesFakeCatalogInDatabase()) return;
        // A new database names the built-in catalog address; this program's trusted address is
        // the fake's (VANDREL_CATALOG_SERVER_URL), so its database names that one.
        {
            SQLiteStore store(databaseFile());
            store.migrate();
        }
        RawConnection(databaseFile()).exec("UPDATE catalog_sync_settings SET server_url='" + catalog_.baseURL() + "';");
    }
    void TearDown() override {
        XvfbScreenTextTest::TearDown();
        if (std::getenv("VANDREL_SECRET_SERVICE_SESSION")) forgetCredential();
        // The program also asks the server for the cloud's public app key
        // (/api/vandrel/workspace), which the fake does not serve; its device API must be
        // spoken exactly.
        for (const std::string& violation : catalog_.violations())
            EXPECT_EQ(violation.find(" /api/archive/device/"), std::string::npos) << violation;
    }

    // Whether SetUp makes the program's database naming the fake catalog; a test of a fresh
    // home says no (its database is the program's own, naming the built-in address).
    virtual bool namesFakeCatalogInDatabase() const { return true; }

    std::vector<std::string> programCommand() const override { return namespaced({VANDREL_EXECUTABLE}); }
    std::vector<std::string> extraEnvironment() const override {
        return {"VANDREL_CATALOG_SERVER_URL=" + catalog_.baseURL()};
    }

    // The user defaults the program will read.
    void seedDefaults(const platform::KeyValueStore::Map& values) {
        platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
        for (const auto& [key, value] : values) defaults.set(key, value);
    }

    // Clicks the text field at `place` and types `text` into it until the display (grabbed
    // into `shot`) shows the text: again when the display rests without it (a click lost to a
    // repaint leaves the field without focus), at most four tries (see awaitTyped); whether
    // it shows.
    bool typeInto(const std::string& window, QPoint place, const std::string& text, const std::string& shot) {
        constexpr int kTries = 4;
        for (int attempt = 0; attempt < kTries && !programEnded(); ++attempt) {
            click(window, place.x(), place.y());
            key("ctrl+a");
            type(text);
            const auto shows = [&] { return findText(shot + "-typed", text).has_value(); };
            if (awaitTyped(shot + "-typed", shows, attempt + 1 == kTries)) return true;
        }
        ADD_FAILURE() << "\"" << text << "\" did not show in the field (" << shot << ")\n" << readFile(dir_ / "program.log");
        return false;
    }

    // ---- The browser and the pairing ---------------------------------------------------

    // The addresses the program handed to its browser, in order.
    std::vector<std::string> openedAddresses() const {
        std::vector<std::string> out;
        std::ifstream in(dir_ / "browser-opened");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(line);
        return out;
    }
    // Requests of `route` the fake received.
    std::size_t requestsOf(CatalogAPIRoute route) const {
        std::size_t count = 0;
        for (const auto& request : catalog_.requests()) count += request.route == route;
        return count;
    }
    // The whole pairing as the user does it, shot by shot under `prefix`: the sign-in gate,
    // "Подключить", the approval page the program opened in the "browser", the code approved
    // there, and the screen behind the gate, which shows `behind`; whether it got there.
    bool pairThroughTheGate(const std::string& window, const std::string& prefix, const std::string& behind) {
        if (!clickUntil(window, "Подключить к каталогу", false, prefix + "-gate",
                        [&] { return !openedAddresses().empty(); })) {
            ADD_FAILURE() << "the program opened no approval page\n" << readFile(dir_ / "program.log");
            return false;
        }
        EXPECT_EQ(openedAddresses().front(),
                  catalog_.baseURL() + "/archive/device/approve?user_code=" + FakeCatalogDevice::kUserCode);
        // Waiting for the approval (the code in its line is left to the address above: OCR
        // reads Latin capitals beside Cyrillic text as their Cyrillic look-alikes).
        EXPECT_TRUE(awaitText(prefix + "-waiting", "Ждём подтверждения в браузере"));
        device_.setApproval(FakeCatalogDevice::Approval::approved);
        if (!awaitTrue([&] { return device_.activatedGeneration() > 0 && requestsOf(CatalogAPIRoute::catalog) > 0; })) {
            ADD_FAILURE() << "the pairing did not complete\n" << readFile(dir_ / "program.log");
            return false;
        }
        return awaitText(prefix + "-paired", behind).has_value();
    }

    // The program's database (made and migrated by SetUp).
    fs::path databaseFile() const {
        fs::create_directories(dir_ / "data" / "Vandrel");
        return dir_ / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName;
    }

    // ---- Disks --------------------------------------------------------------------------

    // The loop disk's name (a mixed-case Latin name, which OCR reads as Latin).
    static constexpr const char* kArchiveDiskName = "Studio Local";

    // An ext4 loop disk of this computer's archive (sticker `sticker`), mounted, with `files`
    // (paths below its root, each a few bytes) written on it and in the program's database as
    // a finished scan of the disk found them; nullptr with the reason when loop devices are
    // missing. Kept in disk_ (it outlives the program, which TearDown stops).
    LoopVolume* archiveDisk(const std::string& sticker, const std::vector<std::string>& files, std::string& reason) {
        disk_ = LoopVolume::create(fs::canonical(dir_.path()) / "archive", {64 * 1024 * 1024, "ext4", ""}, reason);
        LoopVolume* disk = disk_.get();
        if (!disk) return disk;
        // Mounted as a desktop mounts a disk, at a folder of its name, which the program shows.
        disk->unmount();
        disk->mountAt(fs::canonical(dir_.path()) / "media" / kArchiveDiskName);
        const std::string root = disk->mountPoint().string();
        const fs::path database = databaseFile();
        {
            SQLiteStore store(database);
            DestinationIdentity identity;
            identity.volumeUUID = disk->blkidUUID();
            identity.expectedMountPoint = root;
            identity.destinationPath = root;
            identity.filesystem = "ext4";
            store.registerArchiveVolume(identity);
            store.setVolumeStickerNumber(identity.volumeUUID, sticker);
        }
        RawConnection db(database);
        for (const std::string& file : files) {
            fs::create_directories((disk->mountPoint() / file).parent_path());
            std::ofstream(disk->mountPoint() / file) << file;
            seedArchiveFile(db, disk->blkidUUID(), root, file, static_cast<long long>(file.size()));
        }
        return disk;
    }
    // An ext4 loop disk of `sizeBytes` mounted where the desktop mounts removable disks, as
    // the program sees it when started by `withMediaFolder`: at /media/<user>/<name> (here,
    // the test's media folder); nullptr with the reason when loop devices are missing.
    std::unique_ptr<LoopVolume> desktopDisk(const std::string& name, std::int64_t sizeBytes, std::string& reason) {
        auto disk = LoopVolume::create(fs::canonical(dir_.path()) / ("disk-" + name), {sizeBytes, "ext4", ""}, reason);
        if (!disk) return disk;
        disk->unmount();
        disk->mountAt(fs::canonical(dir_.path()) / "media" / userName() / name);
        return disk;
    }
    // The folder of the desktop disk `name` as the program sees it.
    static fs::path desktopDiskFolder(const std::string& name) { return fs::path("/media") / userName() / name; }
    // `command` with the test's media folder (and the disks mounted in it) over /media.
    std::vector<std::string> withMediaFolder(std::vector<std::string> command) const {
        std::vector<std::string> argv{"/bin/sh", "-c", "mount --rbind \"$1\" /media && shift && exec \"$@\"", "sh",
                                      (fs::canonical(dir_.path()) / "media").string()};
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    }
    static std::string userName() {
        const passwd* user = ::getpwuid(::getuid());
        return user && user->pw_name ? user->pw_name : "root";
    }
    // Answers the desktop's folder panel (Qt's own, drawn in the window) with `folder`: typed
    // into its path field (Ctrl+L), Return. A letter the keyboard's map lacks (Cyrillic here)
    // is typed through a key mapped to it for a moment, and a loaded program may read that key
    // after the map has changed again and type another letter or none: such a path is typed
    // again while the field does not read it (three times at most).
    void answerFolderPanel(const fs::path& folder, const std::string& shot) {
        const std::string path = folder.string();
        const bool ascii = std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        key("ctrl+l");
        for (int typed = 0; typed < 3; ++typed) {
            key("ctrl+a");
            type(path);
            if (ascii) {
                screenshot(shot);
                break;
            }
            if (showsNow(shot, path)) break;
        }
        key("Return");
    }

    // The fake's answer to the catalog's list of company disks: `volumes` (the server's JSON).
    void answerCatalog(const json& volumes) {
        catalog_.setAnswer(CatalogAPIRoute::catalog, {200, {}, json{{"catalogName", "Studio"}, {"volumes", volumes}}.dump()});
    }
    // One company disk as the server describes it, with one shoot folder per name in `shoots`.
    static json companyDisk(const std::string& uuid, const std::string& sticker, const std::string& name,
                            const std::vector<std::string>& shoots) {
        json projects = json::array();
        for (const std::string& shoot : shoots)
            projects.push_back({{"name", shoot}, {"relativePath", "Shoots/" + shoot}, {"fileCount", "120"},
                                {"totalBytes", "5368709120"}, {"verifiedAt", "2026-05-04T10:00:00Z"}});
        return {{"volumeUUID", uuid}, {"stickerNumber", sticker}, {"displayName", name}, {"filesystem", "exfat"},
                {"retired", false}, {"projects", projects}};
    }

    FakeCatalogServer catalog_{dir_ / "catalog-tls"};
    FakeCatalogDevice device_{catalog_, Clock::system()};
    std::unique_ptr<LoopVolume> disk_;

    // `command` inside a private mount namespace with the test's trust folder over
    // /etc/ssl/certs and the browser stand-in over /usr/bin.
    std::vector<std::string> namespaced(std::vector<std::string> command) const {
        std::vector<std::string> argv{onPath("unshare"), "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                                      "mount --bind \"$1\" /etc/ssl/certs && "
                                      "mount -t overlay overlay -o \"lowerdir=$2:/usr/bin\" /usr/bin && "
                                      "shift 2 && exec \"$@\"",
                                      "sh", (dir_ / "trust").string(), (dir_ / "browser").string()};
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    }

private:
    // The system's CA bundle with the test CA added.
    void writeTrustFolder() {
        fs::create_directories(dir_ / "trust");
        std::ofstream out(dir_ / "trust" / "ca-certificates.crt");
        out << readFile("/etc/ssl/certs/ca-certificates.crt") << "\n" << readFile(catalog_.caFile());
    }
    // /usr/bin/xdg-open as the program will see it: the address goes to a file.
    void writeBrowserStandIn() {
        fs::create_directories(dir_ / "browser");
        const fs::path script = dir_ / "browser" / "xdg-open";
        // The cloud's authorisation page approves at once, as a person's browser after
        // "Разрешить": its redirect is followed to the program's loopback receiver.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir_ / "browser-opened").string() << "'\n"
                              << "case \"$1\" in '" << server_.baseURL() << "/oauth2/authorize?'*) "
                              << "exec /usr/bin/curl -sSL -o /dev/null \"$1\";; esac\n";
        fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }
    // No device credential of the fake's host in the session's keyring.
    static void forgetCredential() {
        KeychainTokenStore keychain;
        for (platform::SecretTier tier : {platform::SecretTier::dataProtection, platform::SecretTier::legacy})
            keychain.secretStore()->remove({tier, kCatalogCredentialService, "127.0.0.1"});
    }
};

}  // namespace vandrel::test
