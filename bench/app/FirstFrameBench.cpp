// Time from process start to the main window's first frame, on a private X server (Xvfb),
// with the program's live database replaced by the queue benchmarks' one
// (QueueBenchDatabase.h: 2,000 jobs, 1,000,000 files). Baseline in the same run: a bare
// ApplicationWindow with one Text; and the window with the layout by sections
// (VANDREL_WINDOW_LAYOUT=sections) beside the usual one. Each run is a fresh process (this
// program started again in --app, --sections or --baseline mode), interleaved; the parent
// takes CLOCK_MONOTONIC before posix_spawn, the child writes CLOCK_MONOTONIC at its window's
// first frameSwapped and ends.
// Prints the medians, the spread and the load, whether the window stays within the
// baseline + 300 ms and whether the sections stay within the usual window + 50 ms.
//   vandrel_first_frame_bench [--runs N]   (default 10)
//   vandrel_first_frame_bench --app | --sections | --baseline   (internal)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../store/QueueBenchDatabase.h"
#include "app/window/AppHost.h"
#include "app_model/AppModel.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

extern char** environ;

namespace vandrel {
namespace {

namespace fs = std::filesystem;

long long monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Writes the time of the window's first frame and ends the process.
void reportFirstFrame(QQuickWindow* window) {
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            std::printf("%lld\n", monotonicNanoseconds());
            std::fflush(stdout);
            ::_exit(0);
        },
        Qt::DirectConnection);
}

int runApp(int argc, char** argv, app::WindowLayout layout) {
    QApplication application(argc, argv);
    AppModelEnvironment environment;
    environment.arguments = {"vandrel"};
    app::AppHost host(std::move(environment), layout);
    host.start();
    reportFirstFrame(host.mainWindow());
    return application.exec();
}

int runBaseline(int argc, char** argv) {
    QApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(import QtQuick
import QtQuick.Controls
ApplicationWindow { visible: true; width: 1400; height: 900; title: "Vandrel"
    Text { text: "Vandrel" } })");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) return 2;
    reportFirstFrame(window);
    return application.exec();
}

// Milliseconds from spawn to the child's first frame.
double timeOneRun(const std::string& self, const char* mode, const std::vector<std::string>& environment) {
    std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(mode), nullptr};
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const long long started = monotonicNanoseconds();
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("posix_spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[64];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (text.empty()) throw std::runtime_error(std::string(mode) + " showed no frame");
    return static_cast<double>(std::stoll(text) - started) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string load() {
    std::ifstream file("/proc/loadavg");
    std::string line;
    std::getline(file, line);
    return line;
}

int runParent(int runs) {
    test::XvfbDisplay xvfb;
    if (!xvfb.reason().empty()) {
        std::fprintf(stderr, "skipped: %s\n", xvfb.reason().c_str());
        return 0;
    }
    test::TempDir home;
    const fs::path data = home / "data";
    fs::create_directories(data / "Vandrel");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    std::fprintf(stderr, "preparing the database (2,000 jobs, 1,000,000 files)...\n");
    fs::copy_file(queuebench::benchDatabase(), data / "Vandrel" / SQLiteStore::kDatabaseFileName);
    std::vector<std::string> environment{"DISPLAY=" + xvfb.display(),
                                         "HOME=" + home.path().string(),
                                         "XDG_DATA_HOME=" + data.string(),
                                         "XDG_CONFIG_HOME=" + (home / "config").string(),
                                         "XDG_CACHE_HOME=" + (home / "cache").string(),
                                         "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string()};
    if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
    const std::string self = fs::canonical("/proc/self/exe").string();
    timeOneRun(self, "--baseline", environment);  // warm the file cache for both
    timeOneRun(self, "--app", environment);
    timeOneRun(self, "--sections", environment);
    std::vector<double> app, sections, baseline;
    for (int run = 0; run < runs; ++run) {
        baseline.push_back(timeOneRun(self, "--baseline", environment));
        app.push_back(timeOneRun(self, "--app", environment));
        sections.push_back(timeOneRun(self, "--sections", environment));
    }
    const auto spread = [](const std::vector<double>& values) {
        return *std::max_element(values.begin(), values.end()) - *std::min_element(values.begin(), values.end());
    };
    const double appMedian = median(app), baselineMedian = median(baseline);
    std::printf("first frame, median of %d: window %.1f ms (spread %.1f), baseline %.1f ms (spread %.1f); "
                "difference %.1f ms, goal <= 300 ms: %s; load %s\n",
                runs, appMedian, spread(app), baselineMedian, spread(baseline), appMedian - baselineMedian,
                appMedian - baselineMedian <= 300 ? "met" : "NOT met", load().c_str());
    const double sectionsMedian = median(sections);
    std::printf("first frame, median of %d: sections %.1f ms (spread %.1f), usual window %.1f ms; difference %.1f ms, "
                "goal <= 50 ms: %s\n",
                runs, sectionsMedian, spread(sections), appMedian, sectionsMedian - appMedian,
                sectionsMedian - appMedian <= 50 ? "met" : "NOT met");
    return 0;
}

}  // namespace
}  // namespace vandrel

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--app") return vandrel::runApp(argc, argv, vandrel::app::WindowLayout::shell);
    if (argc == 2 && std::string(argv[1]) == "--sections")
        return vandrel::runApp(argc, argv, vandrel::app::WindowLayout::sections);
    if (argc == 2 && std::string(argv[1]) == "--baseline") return vandrel::runBaseline(argc, argv);
    int runs = 10;
    if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::max(1, std::atoi(argv[2]));
    return vandrel::runParent(runs);
}
