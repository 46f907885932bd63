// Showing and opening archived files: the model's four commands against a recording
// workspace (real existence checks), the window left free while a hanging disk answers the
// existence test, and FreedesktopWorkspace against a fake file manager on
// a private session bus and a stub xdg-open first in PATH.
// GLib names a struct member `signals`, which Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include "support/FakeSystemBus.h"
#pragma pop_macro("signals")

#include <QDBusConnection>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "QueueDisplayTestSupport.h"
#include "app/FreedesktopWorkspace.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Records what it is asked to show; existence is the real file system's.
class RecordingWorkspace final : public Workspace {
public:
    // The command is kept as a prefix of the path, so one list shows which call was made, in what
    // order and how often.
    void reveal(const std::string& path) override { calls.push_back("reveal " + path); }
    void open(const std::string& path) override { calls.push_back("open " + path); }
    std::vector<std::string> calls;
};

// A disk that hangs: the existence test waits until the test releases it (at most 10 s),
// then answers from the real file system.
class HangingDiskWorkspace final : public Workspace {
public:
    // Meant to be entered from a worker thread while the test watches from its own. Waiting
    // releases `mutex_`, so `entered()`, `answered()` and `release()` can take it in the meantime.
    // If the model called this on the GUI thread, the command would block for the full 10 seconds
    // and return with `answered_` already set, which is what the test detects.
    bool fileExists(const std::string& path) override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        // The predicate covers a release that came before the wait began and a wakeup without a
        // release.
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
        answered_ = true;
        return Workspace::fileExists(path);
    }
    void reveal(const std::string& path) override { calls.push_back("reveal " + path); }
    void open(const std::string& path) override { calls.push_back("open " + path); }
    bool entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    bool answered() {
        std::lock_guard lock(mutex_);
        return answered_;
    }
    // The flag stays set, so any later existence test on this workspace answers at once.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> calls;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false, released_ = false, answered_ = false;
};

// Names the archive holds: quotes, percent and hash signs, spaces, Cyrillic, emoji, and a
// decomposed (NFD) "й".
const std::string kProject = "Съёмка 'Весна' 100% #2 🎞 и\xcc\x86";
// The "%20" is part of the name itself and not an encoded space. A correct URI must write it as
// "%2520"; left as it is, it would decode to "a b.mov", a different file.
const std::string kFile = "кадр 01 #a%20b.mov";
using Events = std::vector<std::pair<std::string, std::string>>;

class RevealTest : public QueueDisplayTest {
protected:
    void SetUp() override {
        QueueDisplayTest::SetUp();
        // Symbolic links in the temporary path are resolved first, so that expected paths match
        // ones that have been made canonical. Only the existing part is passed to `canonical`,
        // which fails on a path that does not exist.
        root_ = fs::canonical(dir_.path()) / "disk" / "RAW VIDEO";
        fs::create_directories(root_ / kProject);
        std::ofstream(root_ / kProject / kFile) << "x";
        // The partial file lies beside the finished one and has the same name with ".partial"
        // added.
        std::ofstream(root_ / kProject / (kFile + ".partial")) << "x";
    }
    // With `engine` false the model gets the "--ui-smoke" argument and the matching constructor
    // flag. The tests use this to see what each command does with no store to ask.
    std::unique_ptr<AppModel> makeModelWith(std::shared_ptr<Workspace> workspace, bool engine = true) {
        auto env = environment(engine ? std::vector<std::string>{} : std::vector<std::string>{"--ui-smoke"});
        env.workspace = std::move(workspace);
        return std::make_unique<AppModel>(std::move(env), !engine);
    }
    // By default the file is neither current nor has durable bytes, so a test of the partial file
    // must ask for both. The last part of `displayPath` is `kFile`, the name the tests expect in
    // recorded events.
    QueueFileSnapshot file(const std::string& state, std::optional<std::string> localPath, bool current = false,
                           std::int64_t durable = 0) const {
        QueueFileSnapshot f;
        f.id = "file:1";
        f.projectID = "project";
        f.displayPath = "/Shoots/" + kProject + "/" + kFile;
        f.verificationState = state;
        f.localPath = std::move(localPath);
        f.isCurrent = current;
        f.durableBytes = durable;
        return f;
    }
    // Leaves out "error" entries, so a failing case can expect an empty list whether or not its
    // error was also written to the history.
    std::vector<std::pair<std::string, std::string>> revealEvents() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& e : events())
            if (e.first != "error") out.push_back(e);
        return out;
    }
    fs::path root_;
};

// A file is shown or opened only when its state is "verified", a local path is known and the file
// exists on the disk. The "discovered" case has a real file at its path and is still refused, so
// existence alone is not enough. All three refusals give the same message.
TEST_F(RevealTest, VerifiedFilesAreShownOrOpenedOnlyWhenVerifiedAndPresent) {
    const std::string present = (root_ / kProject / kFile).string();
    const std::string missing = "Файл не найден на подключённом архивном диске. Подключите правильный volume и обновите Queue.";
    const struct {
        const char* what;
        bool open;
        std::string state;
        std::optional<std::string> path;
        std::vector<std::string> calls;
        std::optional<std::string> error;
        std::vector<std::pair<std::string, std::string>> events;
    } cases[] = {
        {"reveal", false, "verified", present, {"reveal " + present}, std::nullopt, {{"verified_file_revealed", kFile}}},
        {"open", true, "verified", present, {"open " + present}, std::nullopt, {{"verified_file_opened", kFile}}},
        {"not verified, though on disk", false, "discovered", present, {}, missing, {}},
        {"disk unplugged", true, "verified", (root_ / "gone.mov").string(), {}, missing, {}},
        {"no local path", false, "verified", std::nullopt, {}, missing, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the history so that the events compared below belong to this case only.
        exec("DELETE FROM job_history;");
        auto workspace = std::make_shared<RecordingWorkspace>();
        auto model = makeModelWith(workspace);
        if (c.open) model->openVerifiedFile(file(c.state, c.path));
        else model->revealVerifiedFile(file(c.state, c.path));
        settle(*model);
        EXPECT_EQ(workspace->calls, c.calls);
        EXPECT_EQ(model->errorMessage(), c.error);
        EXPECT_EQ(revealEvents(), c.events);
    }
    // Without an engine the file is still shown, and no event is recorded.
    auto workspace = std::make_shared<RecordingWorkspace>();
    auto model = makeModelWith(workspace, false);
    model->revealVerifiedFile(file("verified", present));
    settle(*model);
    EXPECT_EQ(workspace->calls, std::vector<std::string>{"reveal " + present});
}

TEST_F(RevealTest, ThePartialFileIsLookedUpOnlyAfterADurableCheckpoint) {
    // Provides the file "job:a-f0001", to which the chunk rows below and the row passed to the
    // model both refer.
    seedJobWithFiles("job:a", 1);
    const std::string partial = (root_ / kProject / (kFile + ".partial")).string();
    const std::string noCheckpoint = "Временный файл ещё не получил durable checkpoint.";
    const std::string notFound = "Временный файл не найден. Обновите Queue после следующего checkpoint.";
    // Built from the same `StoreError` that the gateway throws below, so the expected text follows
    // that class's wording instead of repeating it.
    const std::string failed = "Не удалось показать текущую загрузку: " +
                               std::string(StoreError::execute("disk I/O error").what());
    // `looksUp` separates two kinds of refusal. A file that is not current or has no durable bytes
    // is turned away before the store is asked; a path that is absent or points to a missing file
    // is found out only after the lookup.
    const struct {
        const char* what;
        bool current;
        std::int64_t durable;
        std::optional<std::string> recordedPath;  // the chunk's partial path
        bool storeFails;
        bool looksUp;
        std::vector<std::string> calls;
        std::optional<std::string> error;
    } cases[] = {
        {"shown", true, 40, partial, false, true, {"reveal " + partial}, std::nullopt},
        {"no durable bytes", true, 0, partial, false, false, {}, noCheckpoint},
        {"not the current file", false, 40, partial, false, false, {}, noCheckpoint},
        {"recorded partial gone", true, 40, (root_ / "gone.partial").string(), false, true, {}, notFound},
        {"nothing recorded", true, 40, std::nullopt, false, true, {}, notFound},
        {"store failure", true, 40, partial, true, true, {}, failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A chunk left from the previous case would give the "nothing recorded" case a path to
        // find.
        exec("DELETE FROM chunks; DELETE FROM job_history;");
        if (c.recordedPath) {
            RawConnection db(databaseFile());
            Statement insert(db.handle(),
                             "INSERT INTO chunks(file_id,chunk_index,offset,length,state,bytes_written,retries,"
                             "partial_path,updated_at) VALUES('job:a-f0001',0,0,40,'completed',40,0,?1,datetime('now'));");
            // The path is bound as a parameter because the project name contains apostrophes,
            // which would end an SQL string literal early.
            insert.bindText(1, *c.recordedPath);
            insert.run();
        }
        auto workspace = std::make_shared<RecordingWorkspace>();
        auto model = makeModelWith(workspace);
        if (c.storeFails)
            gateway_->fail("loadLatestPartialPath", std::make_exception_ptr(StoreError::execute("disk I/O error")));
        auto row = file("downloading", std::nullopt, c.current, c.durable);
        row.id = "job:a-f0001";
        mark_ = 0;
        model->revealActivePartial(row);
        settle(*model);
        EXPECT_EQ(called(callsSinceMark(), "loadLatestPartialPath:job:a-f0001"), c.looksUp);
        EXPECT_EQ(workspace->calls, c.calls);
        EXPECT_EQ(model->errorMessage(), c.error);
        // The event is expected exactly when something was shown; refusals and failures leave
        // none.
        const Events expected = c.calls.empty() ? Events{} : Events{{"active_partial_revealed", kFile}};
        EXPECT_EQ(revealEvents(), expected);
    }
    auto workspace = std::make_shared<RecordingWorkspace>();
    auto model = makeModelWith(workspace, false);  // no engine: the same text, no lookup
    model->revealActivePartial(file("downloading", std::nullopt, true, 40));
    // Checked without `settle()`: this refusal is already in place when the command returns.
    EXPECT_EQ(model->errorMessage(), noCheckpoint);
}

TEST_F(RevealTest, TheProjectFolderIsOpenedWhenItExistsOnTheDisk) {
    const std::string folder = (root_ / kProject).string();
    {
        // The inner scope closes this connection before any model starts working with the same
        // database file.
        RawConnection db(databaseFile());
        seedDestinationRow(db, "destination:video", "VOLUME-video", root_.string());
        // This job has a file recorded inside the project folder on the disk, while the second
        // job's file has no such path.
        seedQueueJob(db, {.id = "job:there", .projectID = "project-there", .destinationID = "destination:video"},
                     {{.id = "f-there", .verificationState = "verified",
                       .duplicateOfPath = (root_ / kProject / kFile).string()}});
        seedQueueJob(db, {.id = "job:not-yet", .projectID = "project-not-yet", .destinationID = "destination:video"},
                     {{.id = "f-not-yet"}});
    }
    const struct {
        const char* what;
        std::string jobID;
        bool storeFails;
        std::vector<std::string> calls;
        std::optional<std::string> error;
    } cases[] = {
        {"opened", "job:there", false, {"open " + folder}, std::nullopt},
        {"not created yet", "job:not-yet", false, {}, "Папка проекта ещё не создана или архивный диск не подключён."},
        {"store failure", "job:there", true, {},
         "Не удалось открыть папку проекта: " + std::string(StoreError::execute("disk I/O error").what())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM job_history;");
        auto workspace = std::make_shared<RecordingWorkspace>();
        auto model = makeModelWith(workspace);
        if (c.storeFails)
            gateway_->fail("loadProjectFolderPath", std::make_exception_ptr(StoreError::execute("disk I/O error")));
        QueueSnapshot job;
        job.id = c.jobID;
        // Both jobs carry the same project name, and a folder of that name does exist. The refusal
        // of "job:not-yet" therefore shows that the folder is found through the stored job and not
        // built from the name, which appears only in the event.
        job.projectName = kProject;
        model->openProjectFolder(job);
        settle(*model);
        EXPECT_EQ(workspace->calls, c.calls);
        EXPECT_EQ(model->errorMessage(), c.error);
        const Events expected = c.calls.empty() ? Events{} : Events{{"archive_project_folder_opened", kProject}};
        EXPECT_EQ(revealEvents(), expected);
    }
    auto workspace = std::make_shared<RecordingWorkspace>();
    auto model = makeModelWith(workspace, false);  // no engine: nothing at all
    model->openProjectFolder(QueueSnapshot{});
    settle(*model);
    EXPECT_TRUE(workspace->calls.empty());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(RevealTest, AHangingDiskLeavesTheWindowFree) {
    const std::string present = (root_ / kProject / kFile).string();
    {
        RawConnection db(databaseFile());
        seedDestinationRow(db, "destination:video", "VOLUME-video", root_.string());
        seedQueueJob(db, {.id = "job:there", .projectID = "project-there", .destinationID = "destination:video"},
                     {{.id = "f-there", .verificationState = "verified",
                       .duplicateOfPath = (root_ / kProject / kFile).string()}});
    }
    QueueSnapshot job;
    job.id = "job:there";
    job.projectName = kProject;
    // Each of these commands tests for existence before it acts, so each could freeze the window
    // on a disk that does not answer.
    const struct {
        const char* what;
        std::function<void(AppModel&)> act;
        std::string call;
    } cases[] = {
        {"reveal a verified file", [&](AppModel& m) { m.revealVerifiedFile(file("verified", present)); },
         "reveal " + present},
        {"open a verified file", [&](AppModel& m) { m.openVerifiedFile(file("verified", present)); }, "open " + present},
        {"open the project folder", [&](AppModel& m) { m.openProjectFolder(job); },
         "open " + (root_ / kProject).string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto workspace = std::make_shared<HangingDiskWorkspace>();
        auto model = makeModelWith(workspace);
        c.act(*model);
        // The command returned with the existence test still waiting; the window's loop runs a
        // 4 ms probe meanwhile.
        bool probed = false;
        // A timer fires only if the event loop turns, so `probed` becoming true shows that the
        // window could still react.
        QTimer::singleShot(4ms, [&] { probed = true; });
        // The limit turns a worker that never starts into a failed expectation below instead of an
        // endless loop.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Both conditions are needed. The probe alone could fire before the existence test has
        // begun, and the checks below would then say nothing about a hanging disk.
        while ((!probed || !workspace->entered()) && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_TRUE(probed);
        EXPECT_TRUE(workspace->entered());
        EXPECT_FALSE(workspace->answered()) << "the existence test ran on the GUI thread";
        // Must come before `settle()`, which would otherwise sit through the rest of the 10-second
        // wait.
        workspace->release();
        settle(*model);
        // The command is carried out once the answer arrives: the delay postpones it but does not
        // cancel it.
        EXPECT_EQ(workspace->calls, std::vector<std::string>{c.call});
        EXPECT_EQ(model->errorMessage(), std::nullopt);
    }
}

// ---- FreedesktopWorkspace --------------------------------------------------------------------

constexpr const char* kFileManagerXml = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>)";

// Sets up both ways out of the workspace so that neither reaches the real desktop: a private bus
// on which a test may place its own file manager, and an opener script that writes down what it is
// given.
class FreedesktopWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests can rely on `bus_` and
        // `connection_` being set.
        if (!PrivateSystemBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        bus_ = std::make_unique<PrivateSystemBus>(dir_.path());
        // A stub xdg-open first in PATH that appends its arguments, one per line, to a file.
        const fs::path bin = dir_.path() / "bin";
        fs::create_directories(bin);
        opened_ = dir_.path() / "opened.txt";
        // Each argument goes on a line of its own, so a path split at its spaces would show up as
        // several lines. Lines are appended, so the file collects the calls of the whole test.
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << opened_.string()
                                        << "'; done\n";
        ::chmod((bin / "xdg-open").c_str(), 0755);
        // The rest of PATH is kept behind the stub directory, so only xdg-open is replaced and
        // other programs are still found.
        path_.set("PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
        // A connection under its own name to the private bus, separate from the process's default
        // session bus, where a real file manager might answer.
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), "vandrel-test-session"));
        ASSERT_TRUE(connection_->isConnected());
    }
    // Also runs after a skipped SetUp, when `connection_` is still null. The handle is dropped
    // before the named connection is closed, and both happen while the bus still exists, since
    // `bus_` is destroyed only later with the fixture.
    void TearDown() override {
        connection_.reset();
        QDBusConnection::disconnectFromBus("vandrel-test-session");
    }
    // What the stub opener received, waiting (bounded) for `lines` lines.
    std::vector<std::string> opened(std::size_t lines) const {
        // Rereads the file from the start on each turn; a file that does not exist yet simply
        // gives no lines. When time runs out it returns what there is, so callers check the size
        // themselves. Extra lines are returned too, which lets that check catch an unexpected
        // second call.
        std::vector<std::string> out;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        do {
            out.clear();
            std::ifstream in(opened_);
            for (std::string line; std::getline(in, line);) out.push_back(line);
            if (out.size() >= lines) break;
            // Keeps Qt events flowing during the wait, so that work depending on the event loop
            // can go on.
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return out;
    }
    // Undoes the percent-encoding: "%2520" in the URI becomes "%20" in the path, and "%23" becomes
    // "#".
    static std::string decoded(const std::string& uri) {
        return QUrl(QString::fromStdString(uri)).toLocalFile().toStdString();
    }

    // Members are destroyed in reverse order, so the connection goes before the bus and the bus
    // before the directory it was given.
    TempDir dir_;
    ScopedEnv path_;
    std::unique_ptr<PrivateSystemBus> bus_;
    std::unique_ptr<QDBusConnection> connection_;
    fs::path opened_;
};

TEST_F(FreedesktopWorkspaceTest, TheFileManagerGetsAUriDecodingToTheExactPath) {
    struct Shown {
        std::mutex mutex;
        std::vector<std::string> uris;
        // Starts with a text that the workspace would not send, so the empty string expected below
        // proves that the argument arrived and was empty.
        std::string startupId = "unset";
    } shown;
    FakeDBusService fileManager(bus_->address(), FreedesktopWorkspace::kService,
                                {{FreedesktopWorkspace::kPath, kFileManagerXml}}, [&](const FakeDBusService::Call& call) {
                                    // The mutex guards `shown` between this handler and the
                                    // polling loop in the test body, which may run on different
                                    // threads.
                                    std::lock_guard lock(shown.mutex);
                                    GVariantIter* items = nullptr;
                                    const gchar* startup = nullptr;
                                    // The "as" part yields an iterator that the handler owns and
                                    // must free. The "&s" part only borrows the string from the
                                    // message, so both the startup id and the items are copied
                                    // into `std::string` before the handler ends.
                                    g_variant_get(call.parameters, "(as&s)", &items, &startup);
                                    for (const gchar* item = nullptr; g_variant_iter_next(items, "&s", &item);)
                                        shown.uris.emplace_back(item);
                                    g_variant_iter_free(items);
                                    shown.startupId = startup;
                                    // ShowItems returns nothing, so the reply is empty, but it
                                    // must still be sent: a D-Bus caller without a reply waits
                                    // until its call times out.
                                    g_dbus_method_invocation_return_value(call.invocation, nullptr);
                                });
    // Nothing exists at this path. `reveal` passes the location on without testing for it; the
    // existence checks belong to the model's commands.
    const std::string path = "/media/u/DISK/RAW VIDEO/" + kProject + "/" + kFile;
    FreedesktopWorkspace workspace(*connection_);
    workspace.reveal(path);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        QCoreApplication::processEvents();
        // Taken anew on each turn and released at its end, so the handler can get in between two
        // looks. Holding it across the whole loop would block the handler until the deadline.
        std::lock_guard lock(shown.mutex);
        if (!shown.uris.empty() || std::chrono::steady_clock::now() > deadline) break;
    }
    std::lock_guard lock(shown.mutex);
    ASSERT_EQ(shown.uris.size(), 1u);
    // The third slash belongs to the path: the host part is empty and the path is absolute.
    EXPECT_EQ(shown.uris[0].rfind("file:///", 0), 0u);
    EXPECT_EQ(decoded(shown.uris[0]), path);
    EXPECT_EQ(shown.startupId, "");
    EXPECT_EQ(shown.uris[0].find(' '), std::string::npos);
    // A bare '#' would start the URI's fragment and cut the path off at "#2" in the project name,
    // so it has to be written as "%23".
    EXPECT_EQ(shown.uris[0].find('#'), std::string::npos);
}

TEST_F(FreedesktopWorkspaceTest, WithoutAFileManagerTheFolderIsOpenedAndOpenUsesXdgOpen) {
    const std::string path = "/media/u/DISK/RAW VIDEO/" + kProject + "/" + kFile;
    FreedesktopWorkspace workspace(*connection_);
    workspace.reveal(path);  // nobody owns the file manager's name
    auto lines = opened(1);
    ASSERT_EQ(lines.size(), 1u);
    // The fallback opens the folder that holds the file, not the file itself, since handing the
    // file to xdg-open would start a player instead of showing where it lies.
    EXPECT_EQ(decoded(lines[0]), "/media/u/DISK/RAW VIDEO/" + kProject);
    workspace.open(path);
    // Waits for two lines because the first call's line is still in the file; the new one is the
    // second.
    lines = opened(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(decoded(lines[1]), path);  // one argument: the file's URI, no shell in between
}

}  // namespace
}  // namespace vandrel::test
