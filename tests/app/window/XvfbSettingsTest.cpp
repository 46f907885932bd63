// The settings screen in the real program on a private X server, driven with xdotool, with a
// token in the private Secret Service session and the cloud at a fake server in the test:
// each card opened (a screenshot each), "Обновить список" listing the fake's folders, a tick
// starting the inventory of that folder about two seconds later, and the catalog card's
// pairing attempt reported in its message line (the catalog address is a closed loopback
// port). Screenshots go to the build tree. Skipped with the reason when Xvfb, the X tools,
// xdotool or the private Secret Service session are missing.
#include "XvfbCloudProgramTest.h"
#include "platform/KeyValueStore.h"

namespace vandrel::test {
namespace {

class XvfbSettingsTest : public XvfbCloudProgramTest {
protected:
    void SetUp() override {
        XvfbCloudProgramTest::SetUp();
        if (IsSkipped()) return;
        for (const char* folder : {"/Съёмки 2026", "/Клиенты", "/Монтаж"}) server_.addFolder(folder);
        server_.addFile("/Клиенты/Иванов/a.mov", "movie");
        storeToken();
        platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
        defaults.set("catalogGateBypassed", true);
        defaults.set("vandrelRoute", std::string("Настройки"));
    }

    std::string launch() {
        program_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{VANDREL_EXECUTABLE},
            // The catalog at a loopback port nothing listens on.
            ChildProcess::Options{dir_ / "program.log", std::nullopt,
                                  programEnvironment(nullptr, {"VANDREL_CATALOG_SERVER_URL=https://127.0.0.1:9"}),
                                  SIGKILL});
        EXPECT_TRUE(awaitWindow(*program_, "Vandrel")) << readFile(dir_ / "program.log");
        const auto windows = windowsNamed("Vandrel", 1400, 900);
        EXPECT_EQ(windows.size(), 1u);
        if (windows.empty()) return {};
        runX({"xdotool", "windowfocus", "--sync", windows[0].id});
        return windows[0].id;
    }
    void click(int x, int y) {
        runX({"xdotool", "mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", "1"});
    }
    // Grabs the display into `name` once it shows the program.
    void grab(const std::string& name) {
        ASSERT_TRUE(awaitScreen(name, drawn));
        last_ = QImage(QString::fromStdString(screenshotPath(name).string()));
    }
    // Clicks at (x, y) until the display differs from the last grab, keeping the new grab as
    // `name`; whether it did.
    bool clickUntilChanged(int x, int y, const std::string& name) {
        const bool changed = actUntilChanged([&] { click(x, y); }, name, last_);
        last_ = QImage(QString::fromStdString(screenshotPath(name).string()));
        return changed;
    }
    // Grabs into `name` until the picture differs from the last grab; whether it did.
    bool awaitChange(const std::string& name) {
        const QImage before = last_;
        const bool changed = awaitScreen(name, [&](const QImage& image) { return drawn(image) && image != before; });
        last_ = QImage(QString::fromStdString(screenshotPath(name).string()));
        return changed;
    }
    // Until the fake saw a request of `route`.
    bool awaitRequest(const std::string& route) const {
        return awaitTrue([&] { return !server_.requestsFor(route).empty(); });
    }
    // Until the fake was asked to list `path`.
    bool awaitListing(const std::string& path) const {
        return awaitTrue([&] { return listingStart(path) != std::chrono::steady_clock::time_point{}; });
    }
    // When the first listing of `path` (a display path; "/" is written "\/" in the body)
    // came in (the epoch when none did).
    std::chrono::steady_clock::time_point listingStart(const std::string& path) const {
        for (const auto& request : server_.requestsFor("files/list_folder"))
            if (request.body.find("\"path\":\"\\" + path + "\"") != std::string::npos) return request.startedAt;
        return {};
    }
    // The fake's requests, one a line, for failure messages.
    std::string requestLog() const {
        std::string out;
        for (const auto& request : server_.requests()) out += request.route + " " + request.body + "\n";
        return out;
    }
    static bool drawn(const QImage& image) { return distinctColours(image) > 4; }
    std::string window_;
    QImage last_;
};

TEST_F(XvfbSettingsTest, CardsFoldersTickAndCatalog) {
    window_ = launch();
    ASSERT_FALSE(window_.empty());
    // The start-up check reads the token, asks the cloud for the account and lists the top
    // folders.
    ASSERT_TRUE(awaitRequest("users/get_current_account")) << readFile(dir_ / "program.log");
    ASSERT_TRUE(awaitRequest("files/list_folder")) << readFile(dir_ / "program.log");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    grab("settings-x-connected");

    // A tick on the first listed folder ("Клиенты"): about two seconds later the inventory
    // lists that folder.
    const auto ticked = std::chrono::steady_clock::now();
    ASSERT_TRUE(clickUntilChanged(263, 377, "settings-x-ticked")) << readFile(dir_ / "program.log");
    ASSERT_TRUE(awaitListing("/Клиенты")) << requestLog() << readFile(dir_ / "program.log");
    EXPECT_GE(listingStart("/Клиенты") - ticked, std::chrono::milliseconds(1900));

    // The inventory of one empty-ish folder ends at once; its activity panel goes.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    grab("settings-x-inventoried");

    // A folder added in the cloud appears after "Обновить список".
    server_.addFolder("/Архив 2019");
    const auto topListings = [this] {
        std::size_t count = 0;
        for (const auto& request : server_.requestsFor("files/list_folder"))
            count += request.body.find("\"path\":\"\"") != std::string::npos;
        return count;
    };
    const std::size_t before = topListings();
    click(1105, 336);
    ASSERT_TRUE(awaitTrue([&] { return topListings() > before; })) << requestLog();
    ASSERT_TRUE(awaitChange("settings-x-refreshed")) << readFile(dir_ / "program.log");

    // The source card closed: the seven headers one under another.
    ASSERT_TRUE(clickUntilChanged(714, 147, "settings-x-closed")) << readFile(dir_ / "program.log");

    // Each card opened on its own (and closed again), a screenshot each.
    const std::pair<const char*, int> cards[] = {{"source", 149},     {"catalog", 230},     {"speed", 312},
                                                 {"launch", 395},     {"maintenance", 477}, {"updates", 559},
                                                 {"about", 640}};
    for (const auto& [card, y] : cards) {
        EXPECT_TRUE(clickUntilChanged(714, y, std::string("settings-x-card-") + card)) << card;
        if (std::string(card) == "catalog") {
            // "Подключить устройство…": the pairing fails at the closed port and the message
            // line says why.
            EXPECT_TRUE(clickUntilChanged(351, 325, "settings-x-catalog-pairing"));
        }
        EXPECT_TRUE(clickUntilChanged(714, y, std::string("settings-x-card-") + card + "-closed")) << card;
    }
}

}  // namespace
}  // namespace vandrel::test
