// The persisted switches: at once on screen, persisted in the background, put back with
// their error text when persisting is refused, untouched without an engine; and the fetch of
// a missing public app key.
#include <atomic>
#include <filesystem>
#include <future>

#include "AppModelTestSupport.h"
#include "model/ArchivePaths.h"
#include "platform/AppFolders.h"
#include "platform/LaunchAtLogin.h"
#include "store/StoreError.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// The switch tests call a setter, let the background work settle, and compare the shown flag with
// the place where the setting really lives: the database, the process-wide path switch, the engine
// or the desktop's autostart entry. A setter moves the flag first, and a refusal then moves it
// back and leaves an error text. HOME and XDG_CONFIG_HOME point into the temporary folder before a
// model is built, so login entries land there. The app key tests use a fixture of their own that
// counts fetches, and flush the defaults writer before reading what was stored.
class PreferencesTest : public AppModelTest {
protected:
    // The desktop's folders in the test's own home.
    void SetUp() override {
        AppModelTest::SetUp();
        env_.set("HOME", home().string());
        env_.set("XDG_CONFIG_HOME", (home() / ".config").string());
    }
    void TearDown() override {
        // A test that stops halfway with year folders off would otherwise change the archive paths
        // of the tests that follow in the same process.
        setArchiveYearGroupingEnabled(true);  // the process-wide switch starts on
        AppModelTest::TearDown();
        // Restored last, so the base's teardown still runs with the test's own home.
        env_.restore();
    }
    fs::path home() const { return dir_.path() / "home"; }
    // SQLite's json_extract gives JSON true and false as 1 and 0, hence the cells "1" and "0" in
    // the tests. With no row for the key the result is nullopt, which means nothing was ever
    // saved.
    Cell storedYearGrouping() const {
        return value("SELECT json_extract(value_json,'$.enabled') FROM app_settings "
                     "WHERE key='destination_year_grouping'");
    }
    ScopedEnv env_;
    fs::path autostartEntry() const { return home() / ".config" / "autostart" / platform::kAutostartFileName; }
    // The autostart folder's place taken by a file: every registration fails.
    void blockAutostartFolder() {
        // The parent has to exist before the blocking file can be written into it.
        fs::create_directories(home() / ".config");
        writeFile(home() / ".config" / "autostart", "not a folder");
    }
};

// Each setter asks for the opposite of the starting value, on to off for year folders and off to
// on for the other two, so a switch that moved would show. The refusal is silent: no error text is
// set.
TEST_F(PreferencesTest, WithoutAnEngineNoSwitchMoves) {
    auto model = makeModel({}, true);
    model->setYearGroupingEnabled(false);
    model->setLaunchAtLoginEnabled(true);
    model->setAutoResume(true);
    settle(*model);
    EXPECT_TRUE(model->yearGroupingEnabled());
    EXPECT_FALSE(model->launchAtLogin());
    EXPECT_FALSE(model->autoResume());
    EXPECT_FALSE(fs::exists(autostartEntry()));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(PreferencesTest, YearFoldersAreSavedThenAppliedToArchivePaths) {
    auto model = makeModel();
    model->setYearGroupingEnabled(false);
    EXPECT_FALSE(model->yearGroupingEnabled());  // at once, before the save
    settle(*model);
    EXPECT_EQ(storedYearGrouping(), Cell("0"));
    EXPECT_FALSE(archiveYearGroupingEnabled());
    // Switching back on goes through the same save, so the row is updated to 1 and not removed,
    // although on is also the value used when nothing is stored.
    model->setYearGroupingEnabled(true);
    settle(*model);
    EXPECT_EQ(storedYearGrouping(), Cell("1"));
    EXPECT_TRUE(archiveYearGroupingEnabled());
    EXPECT_TRUE(model->yearGroupingEnabled());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

// Each case supplies a way to make the save fail, the toggle, a reader for the flag and its
// signal, so one loop checks the same rollback for the three switches.
TEST_F(PreferencesTest, RefusedWritesPutTheSwitchBackWithTheirText) {
    const struct {
        const char* what;
        std::function<void()> refuse;
        std::function<void(AppModel&)> toggle;
        std::function<bool(const AppModel&)> flag;
        void (AppModel::*changed)();
        bool before;
        // A prefix that ends in a space is followed by text from the platform, which is not fixed
        // here; without that space it is the complete message.
        std::string prefix;
    } cases[] = {
        {"year folders off", [this] {
             gateway_->fail("saveDestinationYearGrouping", std::make_exception_ptr(StoreError::execute("disk full")));
         },
         [](AppModel& m) { m.setYearGroupingEnabled(false); }, [](const AppModel& m) { return m.yearGroupingEnabled(); },
         &AppModel::yearGroupingEnabledChanged, true, "Не удалось сохранить настройку папок года: Ошибка SQLite: disk full"},
        {"automatic resume on", [this] {
             gateway_->fail("setAutoResume", std::make_exception_ptr(StoreError::execute("disk full")));
         },
         [](AppModel& m) { m.setAutoResume(true); }, [](const AppModel& m) { return m.autoResume(); },
         &AppModel::autoResumeChanged, false,
         "Не удалось сохранить автопродолжение: Ошибка SQLite: disk full"},
        {"launch at login on", [this] { blockAutostartFolder(); },
         [](AppModel& m) { m.setLaunchAtLoginEnabled(true); }, [](const AppModel& m) { return m.launchAtLogin(); },
         &AppModel::launchAtLoginChanged, false, "Не удалось изменить запуск при входе: "},
        {"launch at login off", [this] { blockAutostartFolder(); },
         [](AppModel& m) { m.setLaunchAtLoginEnabled(false); },
         [](const AppModel& m) { return m.launchAtLogin(); }, &AppModel::launchAtLoginChanged, true, "Не удалось изменить запуск при входе: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = makeModel();
        c.refuse();
        // Login rows set their starting value by hand, as no autostart entry exists. The
        // switch-off row needs the flag to be on first, or its toggle would ask for no change.
        if (c.changed == &AppModel::launchAtLoginChanged) model->setLaunchAtLogin(c.before);  // as the check found it
        std::vector<bool> shown;
        // Connected after the starting value is set, so that write is not recorded. Reading the
        // flag inside the handler gives the sequence the screen saw: false then true for year
        // folders, true then false for automatic resume.
        QObject::connect(model.get(), c.changed, [&] { shown.push_back(c.flag(*model)); });
        c.toggle(*model);
        settle(*model);
        EXPECT_EQ(shown, (std::vector<bool>{!c.before, c.before}));  // moved at once, then back
        EXPECT_EQ(c.flag(*model), c.before);
        ASSERT_TRUE(model->errorMessage().has_value());
        EXPECT_EQ(model->errorMessage()->substr(0, c.prefix.size()), c.prefix);
        if (c.prefix.back() == ' ')
            EXPECT_GT(model->errorMessage()->size(), c.prefix.size()) << "the platform's text follows";
        else
            EXPECT_EQ(*model->errorMessage(), c.prefix);
        EXPECT_TRUE(archiveYearGroupingEnabled());  // the path layout is kept
        // A refused save leaves no row behind, in the login cases as well, which do not touch this
        // setting.
        EXPECT_EQ(storedYearGrouping(), std::nullopt);
        gateway_->clearFailures();
        // The blocking file and the scripted failure would carry over into the next case.
        // remove_all deletes a plain file as well as a folder and accepts a missing path.
        fs::remove_all(home() / ".config" / "autostart");
    }
}

TEST_F(PreferencesTest, LaunchAtLoginShowsWhatTheDesktopHas) {
    auto model = makeModel();
    model->setLaunchAtLoginEnabled(true);
    settle(*model);
    EXPECT_TRUE(fs::exists(autostartEntry()));
    EXPECT_TRUE(model->launchAtLogin());
    model->setLaunchAtLoginEnabled(false);
    settle(*model);
    EXPECT_FALSE(fs::exists(autostartEntry()));
    EXPECT_FALSE(model->launchAtLogin());
    // An entry the desktop keeps hidden is not on: switching on writes a fresh one.
    writeFile(autostartEntry(), "[Desktop Entry]\nHidden=true\n");
    model->setLaunchAtLoginEnabled(true);
    settle(*model);
    EXPECT_TRUE(model->launchAtLogin());
    // The file existed before the switch, so its presence proves nothing here; the platform's own
    // check has to read the new entry as enabled.
    EXPECT_TRUE(platform::isLaunchAtLoginEnabled());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(PreferencesTest, AutomaticResumeIsPersistedByTheEngine) {
    auto model = makeModel();
    model->setAutoResume(true);
    settle(*model);
    EXPECT_TRUE(model->autoResume());
    // The flag is checked at three depths: the model, the running engine, and the settings stored
    // for the video track, although the setter names no track.
    EXPECT_TRUE(gateway_->core()->autoResume());
    EXPECT_TRUE(gateway_->core()->store().loadTrackSettings(MediaTrack::video).autoResumeEnabled);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

class PublicAppKeyTest : public AppModelTest {
protected:
    // Builds a model on the usual test environment with the fetch replaced by a counting wrapper.
    // The wrapper refers to this fixture, so the model must not outlive the test.
    std::unique_ptr<AppModel> modelFetching(std::function<std::optional<std::string>()> fetch) {
        auto env = environment();
        env.fetchPublicAppKey = [this, fetch = std::move(fetch)] {
            ++fetches_;
            return fetch();
        };
        return std::make_unique<AppModel>(std::move(env), false);
    }
    // Atomic because the fetch runs on another thread: the last test blocks inside it while the
    // test's own thread goes on.
    std::atomic<int> fetches_ = 0;
};

// Spaces and tabs count as empty, a line break does not, so "\n" is kept as a key and nothing is
// fetched. A key set through the setter is shown but not stored; a fetched one is both.
TEST_F(PublicAppKeyTest, OnlyAnEmptyKeyIsFetchedAndAFetchedOneIsStored) {
    const struct {
        const char* what;
        std::string key;
        std::optional<std::string> answer;
        int fetches;
        std::string shown;
        std::optional<std::string> stored;
    } cases[] = {
        {"empty", "", "fetchedKey42", 1, "fetchedKey42", "fetchedKey42"},
        {"spaces and tabs only", " \t  ", "fetchedKey42", 1, "fetchedKey42", "fetchedKey42"},
        {"nothing fetched", "", std::nullopt, 1, "", std::nullopt},
        {"a key", "typedKey123", "fetchedKey42", 0, "typedKey123", std::nullopt},
        {"a line break is no space here", "\n", "fetchedKey42", 0, "\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh store replaces the old one before the model is built, or the key stored by the
        // first case would still be there for the later ones.
        defaults_ = std::make_shared<platform::MemoryKeyValueStore>();
        fetches_ = 0;
        auto model = modelFetching([answer = c.answer] { return answer; });
        model->setDropboxAppKey(c.key);
        model->fetchMissingPublicAppKey();
        settle(*model);
        EXPECT_EQ(fetches_, c.fetches);
        EXPECT_EQ(model->dropboxAppKey(), c.shown);
        // The writer works in the background, so the store is read after a flush; a read before it
        // could miss the key.
        model->defaultsWriter().flush();
        EXPECT_EQ(defaults_->string("dropboxPublicAppKey"), c.stored);
        EXPECT_EQ(model->errorMessage(), std::nullopt);
    }
}

// The promise holds the fetch open. It starts while the key is empty, the key is typed while it
// waits, and its answer arrives last.
TEST_F(PublicAppKeyTest, AKeyTypedWhileTheFetchRunsStays) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto model = modelFetching([released]() -> std::optional<std::string> {
        released.wait();
        return "fetchedKey42";
    });
    model->fetchMissingPublicAppKey();
    model->setDropboxAppKey("typedKey123");
    // The fetch cannot return before this, so it has to come ahead of settling.
    release.set_value();
    settle(*model);
    EXPECT_EQ(model->dropboxAppKey(), "typedKey123");
    model->defaultsWriter().flush();
    // The late answer is dropped altogether: it neither replaces the typed key on screen nor
    // reaches the store.
    EXPECT_EQ(defaults_->string("dropboxPublicAppKey"), std::nullopt);
}

}  // namespace
}  // namespace vandrel::test
