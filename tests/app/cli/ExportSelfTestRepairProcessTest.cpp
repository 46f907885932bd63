// The acceptance export, the self-test and the legacy keychain repair as processes: one
// line on standard output, nothing on standard error, their exit codes, the file the export
// writes (or leaves alone) and what the self-test leaves behind (nothing).
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include "CommandLineHarness.h"
#include "acceptance/AcceptanceEnvelope.h"
#include "cloud/KeychainTokenStore.h"
#include "platform/SecretStore.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// Why a child cannot be given a network namespace of its own here; nullopt when it can.
std::optional<std::string> networkNamespaceMissing() {
    if (!fs::exists("/usr/bin/unshare")) return "unshare (util-linux) is not installed";
    // Having the tool installed does not mean that the kernel lets this user make a namespace, so
    // the probe makes one around a command that does nothing.
    ChildProcess probe({"/usr/bin/unshare", "--net", "--", "/bin/true"}, fs::path("/dev/null"));
    const std::optional<int> status = probe.wait(std::chrono::seconds(30));
    // A probe that hangs, is killed or exits with another code than 0 counts as no namespace,
    // which makes the test skip and not fail.
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return "no network namespace can be made here (unshare --net needs CAP_SYS_ADMIN)";
    return std::nullopt;
}

// The entries made and removed directly in one folder while the object lives (inotify).
class FolderWatch {
public:
    struct Event {
        // A set of bits: making a folder gives IN_CREATE together with IN_ISDIR, so test single
        // bits with & and not the whole value.
        std::uint32_t mask = 0;
        std::string name;
    };
    // Non-blocking, so that events() stops at an empty queue instead of waiting for more;
    // close-on-exec, so that programs started by the test do not inherit the descriptor.
    explicit FolderWatch(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Watching starts here and the kernel queues what follows, so the object must exist before
        // the run it is to observe.
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_DELETE) < 0)
            ADD_FAILURE() << "inotify on " << folder << ": " << std::strerror(errno);
    }
    ~FolderWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The object owns its descriptor; a copy would close the same number a second time.
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    // Everything seen so far, in order.
    std::vector<Event> events() const {
        // Reading takes the events out of the kernel's queue, so a second call gives only what
        // came after the first, even though the method is const.
        std::vector<Event> out;
        // The records are read in place through a cast, so the buffer needs their alignment. It
        // also has to hold at least one whole record with the longest file name, which 4096 bytes
        // do.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // An empty queue gives -1 with EAGAIN, the usual way out; another read error ends the
            // loop in the same way.
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // A record with len 0 has no name bytes after it, so reading its name would run
                // into the next record.
                out.push_back({event->mask, event->len ? std::string(event->name) : std::string()});
                // Records vary in size: a fixed header, then len bytes that hold the name and its
                // zero padding. With a 16-byte header and len 64 the next record starts 80 bytes
                // on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return out;
    }

private:
    int fd_;
};

// Adds to the harness a fixed passed report and physical status to seed the database with, a
// self-test run cut off from the usual home and session, and a folder listing.
class ExportSelfTestRepairProcessTest : public CommandLineTest {
protected:
    AcceptanceReport passedReport() const {
        AcceptanceReport report;
        report.generatedAt = "2026-07-24T08:42:25Z";
        report.appVersion = "test";
        report.fixtureIDHash = std::string(64, 'f');
        report.fixtureBytes = 8'392'434;
        report.result = "passed";
        return report;
    }
    PhysicalAcceptanceStatus passedStatus() const {
        PhysicalAcceptanceStatus status;
        status.phase = PhysicalAcceptancePhase::passed;
        // A marker text: the export test searches the written file for it to show that the
        // volume's identifier stays out.
        status.expectedVolumeUUID = "volume-uuid-never-exported";
        // The times follow the order of a real check: detached at 1'000 seconds, reattached and
        // last updated at 1'100. The last one is what the export must show as lastUpdatedAt.
        status.detachedAt = fromSecondsSince1970(1'000);
        status.reattachedAt = fromSecondsSince1970(1'100);
        status.updatedAt = fromSecondsSince1970(1'100);
        return status;
    }
    fs::path emptyHome() const { return dir_.path() / "read-only-home"; }
    // `--self-test` with TMPDIR at `temporary`, HOME and XDG_* on an empty read-only folder
    // and no D-Bus session; `wrapper` (a command and its arguments) runs the program.
    ProgramRun runSelfTestIsolated(const fs::path& temporary, std::vector<std::string> wrapper = {}) {
        fs::create_directories(emptyHome());
        ::chmod(emptyHome().c_str(), 0555);
        // These replace the harness's own HOME and XDG values, because environment() drops an
        // earlier entry of the same name. The assignment also discards extras a test set before.
        extraEnvironment_ = {"TMPDIR=" + temporary.string(), "HOME=" + emptyHome().string(),
                             "XDG_DATA_HOME=" + emptyHome().string(), "XDG_CONFIG_HOME=" + emptyHome().string(),
                             "XDG_CACHE_HOME=" + emptyHome().string(), "DBUS_SESSION_BUS_ADDRESS="};
        ProgramRun result;
        if (wrapper.empty()) {
            result = run({"--self-test"});
        } else {
            // The wrapper's first word becomes the executable and the rest its leading arguments:
            // unshare, --net, -- turns into unshare run with --net -- program --self-test.
            const std::string program = wrapper.front();
            wrapper.erase(wrapper.begin());
            wrapper.insert(wrapper.end(), {VANDREL_EXECUTABLE, "--self-test"});
            result = runProgram(program, wrapper);
        }
        // Later runs in the same test get the harness's normal environment again.
        extraEnvironment_.clear();
        return result;
    }
    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names;
        // The order of a directory iterator is unspecified, so compare the result directly only
        // where at most one entry is expected. A folder that does not exist makes the iterator
        // throw.
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        return names;
    }
};

TEST_F(ExportSelfTestRepairProcessTest, ExportWritesTheEnvelope) {
    // Both cases write a file; the exit code alone tells a complete acceptance (0) from an
    // incomplete one (2), while acceptance_export says passed in both.
    struct Case {
        std::string name;
        bool physicalPassed;
        std::string combinedResult;
        int exitCode;
        std::string lastUpdatedAt;  // the physical evidence's, as written
    };
    const Case cases[] = {
        {"both passed", true, "passed", 0, formatIso8601(passedStatus().updatedAt)},
        // A physical check never run: the never moment is the first day of year 1.
        {"physical not passed", false, "incomplete", 2, "0001-01-01T00:00:00Z"},
    };
    fs::create_directories(dir_.path() / "out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block closes the store before the program opens the same database.
            auto store = liveStore();
            store->saveAcceptanceReport(passedReport());
            store->savePhysicalAcceptanceStatus(c.physicalPassed ? passedStatus()
                                                                 : PhysicalAcceptanceStatus::initial());
        }
        // The folder is kept between the cases, so the second export has to replace the file of
        // the first.
        const fs::path output = dir_.path() / "out" / "export.json";
        const ProgramRun result = run({"--export-acceptance-report", output.string()});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.standardError, "");
        const json report = result.report();
        // The whole object is compared, so an unexpected additional key fails as surely as a
        // missing one.
        EXPECT_EQ(report, json({{"acceptance_export", "passed"},
                                {"combinedResult", c.combinedResult},
                                {"physicalDetachObserved", c.physicalPassed},
                                {"sameVolumeReattachObserved", c.physicalPassed},
                                {"oauthTokensIncluded", false},
                                {"output", output.string()}}));
        const std::string text = readFile(output);
        const json envelope = jsonutil::parse(text);
        EXPECT_EQ(envelope.at("report"), json(passedReport()));
        EXPECT_EQ(envelope.value("combinedResult", ""), c.combinedResult);
        EXPECT_EQ(jsonutil::parse(text)["physical"].value("lastUpdatedAt", ""), c.lastUpdatedAt);
        EXPECT_EQ(text.find("volume-uuid-never-exported"), std::string::npos);
        EXPECT_NE(text.find("\n  \""), std::string::npos);  // pretty
        // Being the only entry shows that no temporary file was left beside the export.
        EXPECT_EQ(entries(dir_.path() / "out"), std::vector<std::string>{"export.json"});
        // The next case starts without a database, so nothing saved here can reach it.
        fs::remove_all(dataHome());
    }
}

TEST_F(ExportSelfTestRepairProcessTest, ExportFailures) {
    const fs::path kept = dir_.path() / "kept.json";
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::vector<std::string> arguments;
        // Without a value the wording is left open, and the test asks only for some error string.
        std::optional<std::string> error;
        // Where this is true, prepare has already created the database. In the case where it is
        // false nothing else creates the file, so its absence shows that the program failed before
        // opening one.
        bool databaseOpened;
        std::string errorNames = {};  // a path the error names, when any
    };
    // The cases fail at successive stages: reading the arguments, finding a report, decoding one
    // whose result is a number instead of text, and writing the file.
    const Case cases[] = {
        {"switch last", [] {}, {"--export-acceptance-report"}, "Файл не существует.", false},
        {"no report", [&] { liveStore(); }, {"--export-acceptance-report", kept.string()}, std::nullopt, true},
        {"undecodable report",
         [&] { liveStore()->execute("INSERT OR REPLACE INTO app_settings(key,value_json,updated_at) "
                                    "VALUES('acceptance_report','{\"result\":1}',datetime('now'));"); },
         {"--export-acceptance-report", kept.string()}, std::nullopt, true},
        {"output folder missing",
         [&] {
             // A valid report is saved first, so that the missing folder is the only reason left
             // for the export to fail.
             auto store = liveStore();
             store->saveAcceptanceReport(passedReport());
         },
         {"--export-acceptance-report", (dir_.path() / "missing" / "out.json").string()}, std::nullopt, true,
         (dir_.path() / "missing" / "out.json").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dataHome());
        // The old content is the probe: a failed export must not truncate or replace a file that
        // already stands at the output path.
        writeFile(kept, "earlier export");
        c.prepare();
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.standardError, "");
        const json report = result.report();
        EXPECT_EQ(report.value("acceptance_export", ""), "failed");
        // The default is the opposite of the expected value, so a report without the key fails
        // too.
        EXPECT_EQ(report.value("oauthTokensIncluded", true), false);
        // Stops the test here when there is no error text, because the lines below read it as a
        // string.
        ASSERT_TRUE(report.contains("error") && report["error"].is_string());
        if (c.error) {
            EXPECT_EQ(report["error"], *c.error);
        }
        if (!c.errorNames.empty()) {
            // The path given, not the temporary beside it that the user never named.
            const std::string error = report["error"];
            EXPECT_NE(error.find(c.errorNames), std::string::npos) << error;
            EXPECT_EQ(error.find(".tmp-"), std::string::npos) << error;
        }
        // The three keys checked above and no others, so a failed export reports no output path or
        // results.
        EXPECT_EQ(report.size(), 3u);
        EXPECT_EQ(readFile(kept), "earlier export");
        // A missing output folder is an error and must not be created on the way.
        EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
        EXPECT_EQ(fs::exists(databaseFile()), c.databaseOpened);
    }
}

// A relative output path is taken against the working folder of the process.
TEST_F(ExportSelfTestRepairProcessTest, ExportRelativePath) {
    // The store is a temporary that ends with this statement, so the database is closed again
    // before the program starts.
    liveStore()->saveAcceptanceReport(passedReport());
    const fs::path working = fs::current_path();
    const ProgramRun result = run({"--export-acceptance-report", "vandrel-export-relative-test.json"});
    const fs::path written = working / "vandrel-export-relative-test.json";
    EXPECT_EQ(result.report().value("output", ""), written.string());
    EXPECT_TRUE(fs::exists(written));
    // This file lies in the test's working folder, outside the temporary one, so it has to be
    // removed by hand.
    fs::remove(written);
}

// Ctrl-C and SIGTERM once the run has made its workspace, and once its database is there:
// the failed line, exit 1, and the workspace gone.
TEST_F(ExportSelfTestRepairProcessTest, SignalsFailTheSelfTestAndRemoveItsWorkspace) {
    const fs::path temporary = dir_.path() / "tmp";
    fs::create_directories(temporary);
    // Finds the workspace as the first entry of the redirected folder, or gives an empty path when
    // there is none. The child may change the folder during the search, so errors are taken as
    // codes and end it without throwing.
    const auto workspace = [&]() -> fs::path {
        std::error_code error;
        for (fs::directory_iterator it(temporary, error), end; !error && it != end; it.increment(error))
            return it->path();
        return {};
    };
    const struct Moment {
        const char* name;
        std::function<bool(const fs::path&)> reached;
    } moments[] = {
        {"workspace made", [](const fs::path& w) { return !w.empty(); }},
        {"database made", [](const fs::path& w) { return !w.empty() && fs::exists(w / "self-test.sqlite3"); }},
    };
    // Counts the runs that the signal really interrupted, since a quick self-test can finish
    // before it arrives.
    int signalledWhileRunning = 0;
    for (const Moment& moment : moments) {
        for (const int number : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(moment.name) + (number == SIGINT ? " / SIGINT" : " / SIGTERM"));
            // The outputs go beside the watched folder and not into it, where workspace() would
            // take them for the workspace.
            const fs::path out = dir_.path() / "self-test.out";
            fs::remove(out);
            extraEnvironment_ = {"TMPDIR=" + temporary.string()};
            const std::vector<std::string> environment = this->environment();
            ChildProcess child({VANDREL_EXECUTABLE, "--self-test"},
                               ChildProcess::Options{out, dir_.path() / "self-test.err", environment});
            // No status means that no signal went out, either because the child ended first or
            // because the point was not reached in time. Then only the check for an empty folder
            // applies.
            const std::optional<int> status =
                signalWhenReached(child, [&] { return moment.reached(workspace()); }, number);
            if (status) {
                // The program has to catch the signal, clean up and exit by itself; a default
                // death by signal would leave it no chance to do so.
                EXPECT_TRUE(WIFEXITED(*status)) << "ended by the signal itself";
                const std::string line = readFile(out);
                // A run that ended on its own between the check and the signal passed.
                if (line != "{\"native_self_test\":\"passed\"}\n") {
                    ++signalledWhileRunning;
                    EXPECT_EQ(line, "{\"native_self_test\":\"failed\"}\n");
                    // WEXITSTATUS has a meaning only after a normal exit, and the expectation
                    // above does not stop the test, so the condition is asked again.
                    if (WIFEXITED(*status)) EXPECT_EQ(WEXITSTATUS(*status), 1);
                }
            }
            // Applies however the run ended. The next round relies on it as well: a leftover
            // folder would look like its workspace before the child has made one.
            EXPECT_TRUE(entries(temporary).empty());
        }
    }
    // If all four runs finished before their signal, the loop would have shown nothing about
    // signals, so at least one must have been interrupted.
    EXPECT_GE(signalledWhileRunning, 1);
}

// The self-test with its temporary folder redirected: one fixed line, its workspace made
// and removed in that folder (seen by inotify), nothing left behind, the home folders
// (read-only and empty) untouched.
TEST_F(ExportSelfTestRepairProcessTest, SelfTestLeavesNothing) {
    const fs::path temporary = dir_.path() / "tmp";
    fs::create_directories(temporary);
    // Set up before the run, because the workspace is gone again by the time the program ends and
    // a listing afterwards could not show it.
    const FolderWatch watch(temporary);
    const ProgramRun result = runSelfTestIsolated(temporary);
    EXPECT_EQ(result.standardOutput, "{\"native_self_test\":\"passed\"}\n");
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(entries(temporary).empty());
    EXPECT_TRUE(entries(emptyHome()).empty());
    EXPECT_FALSE(fs::exists(databaseFile()));

    // Exactly one workspace, "vandrel-native-self-test-" + an upper-case UUID, made and
    // removed in the redirected folder.
    const std::vector<FolderWatch::Event> events = watch.events();
    // Fatal, because the lines below index both events.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, events[1].name);
    // Comparing with both bits requires the two together, a creation and of a folder; a test for
    // non-zero would accept either one.
    EXPECT_EQ(events[0].mask & (IN_CREATE | IN_ISDIR), IN_CREATE | IN_ISDIR);
    EXPECT_NE(events[1].mask & IN_DELETE, 0u);
    const std::string prefix = "vandrel-native-self-test-";
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix. It is fatal because substr throws on a name shorter than the prefix.
    ASSERT_EQ(events[0].name.rfind(prefix, 0), 0u) << events[0].name;
    const std::string uuid = events[0].name.substr(prefix.size());
    // 32 hexadecimal digits and 4 hyphens make 36 characters. Only the length and the character
    // set are checked, not where the hyphens stand.
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << uuid;
}

// A temporary folder that cannot hold the workspace (a file stands at its path; root
// writes anywhere, so no permission would stop it): the failed line, exit 1, the file as
// it was. The self-test looked nowhere else.
TEST_F(ExportSelfTestRepairProcessTest, SelfTestInAnUnusableTemporaryFolderFails) {
    const fs::path notAFolder = dir_.path() / "tmp-file";
    writeFile(notAFolder, "keep");
    const ProgramRun result = runSelfTestIsolated(notAFolder);
    EXPECT_EQ(result.standardOutput, "{\"native_self_test\":\"failed\"}\n");
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.exitCode, 1);
    // Unchanged content shows that the program neither removed nor overwrote the file to make room
    // for its workspace.
    EXPECT_EQ(readFile(notAFolder), "keep");
}

// The same run in a network namespace of its own (no interface but a loopback that is
// down): the self-test needs no network.
TEST_F(ExportSelfTestRepairProcessTest, SelfTestWithoutNetwork) {
    if (const std::optional<std::string> missing = networkNamespaceMissing()) GTEST_SKIP() << *missing;
    const fs::path temporary = dir_.path() / "tmp";
    fs::create_directories(temporary);
    // The lone -- ends unshare's own options, so that --self-test goes to the program.
    const ProgramRun result = runSelfTestIsolated(temporary, {"/usr/bin/unshare", "--net", "--"});
    EXPECT_EQ(result.standardOutput, "{\"native_self_test\":\"passed\"}\n");
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(entries(temporary).empty());
    EXPECT_TRUE(entries(emptyHome()).empty());
}

// The test and the program work on the same keyring, as run() passes the session bus address
// through. Items added here are what the repair finds.
TEST_F(ExportSelfTestRepairProcessTest, LegacyKeychainRepair) {
    KeychainTokenStore keychain;
    const auto legacy = [](const char* service) {
        return platform::SecretItemKey{platform::SecretTier::legacy, service, keychain::kTokenAccount};
    };
    const auto clear = [&] {
        // Covers each known service name in the legacy tier, whereas the fixture's removeToken
        // handles a single service.
        for (const char* service : keychain::kTokenServices) keychain.secretStore()->remove(legacy(service));
    };
    struct Case {
        std::string name;
        std::vector<const char*> services;
        int exitCode;
    };
    // An empty keyring is a failure with exit code 2, while one or more readable items give
    // success with nothing to repair.
    const Case cases[] = {
        {"no item", {}, 2},
        {"v4 item", {keychain::kTokenServices[0]}, 0},
        {"v4 and unversioned", {keychain::kTokenServices[0], keychain::kTokenServices[3]}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Items from the case before would otherwise turn "no item" or a single item into
        // something else.
        clear();
        for (const char* service : c.services)
            keychain.secretStore()->add(legacy(service), {'s', 'e', 'c', 'r', 'e', 't'},
                                        platform::SecretInteraction::notAllowed);
        const ProgramRun result = run({"--repair-legacy-keychain-access-local"});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.standardError, "");
        json report = result.report();
        // As in the export test, the defaults are the opposite of what is expected, so each of
        // these three keys must be present.
        EXPECT_EQ(report.value("credentialRead", true), false);
        EXPECT_EQ(report.value("credentialChanged", true), false);
        EXPECT_EQ(report.value("cloudMutationAvailable", true), false);
        if (c.exitCode == 0) {
            EXPECT_EQ(report.value("keychain_acl", ""), "nothing_to_repair");
            EXPECT_EQ(report["servicesRepaired"], json::array());
        } else {
            EXPECT_EQ(report.value("keychain_acl", ""), "failed");
            EXPECT_TRUE(report.contains("error"));
        }
        // The secrets are still there, unchanged.
        for (const char* service : c.services) {
            const platform::SecretLookup found =
                keychain.secretStore()->find(legacy(service), platform::SecretInteraction::notAllowed, true);
            EXPECT_EQ(found.data, (Bytes{'s', 'e', 'c', 'r', 'e', 't'}));
        }
    }
    // The last case leaves its items in the keyring, which outlives this test.
    clear();
    // The repair deals with the keyring alone and must not create the live database as a side
    // effect.
    EXPECT_FALSE(fs::exists(databaseFile()));
}

}  // namespace
}  // namespace vandrel::test
