// The file index upload of one volume with 1,000,000 present files (200 pages of 5,000) to
// the fake catalog server on loopback (TLS, the device protocol checking every page):
//
// - uploadFileIndex with the engine's page loader (ArchiveFilesPager: each page continues
//   after the previous page's last key);
// - baseline: one ordered SELECT of the same rows, each 5,000 encoded as the same page and
//   sent the same way;
// - with VANDREL_BENCH_INDEX_OFFSET=1 also the OFFSET pages (loadArchiveFilesPage) alone.
//
// The fake server runs in this process and keeps every page it receives, so each upload
// runs in a child process of its own (this program started again with --upload), which
// pairs with the server, uploads and reports its time and its peak resident memory: the
// growth of the peak during the upload over the resident size before it and, for scale, the
// size of one encoded page. The parts take turns, in alternating order,
// VANDREL_BENCH_INDEX_RUNS times (default 3); medians are printed with the load average.
// VANDREL_BENCH_INDEX_FILES overrides the file count.
#include "catalog/CatalogDeviceAuthorizationService.h"
#include "model/CatalogServerAddress.h"
#include "model/CatalogSyncRecords.h"
#include "platform/KeyValueStore.h"
#include "platform/SecretStore.h"
#include "store/ArchiveFilesPager.h"
#include "store/CatalogManifestRules.h"
#include "store/SQLiteStore.h"
#include "support/ChildProcess.h"
#include "support/Crypto.h"
#include "support/FakeCatalogDevice.h"
#include "support/FakeCatalogServer.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vandrel {
namespace {

constexpr const char* kVolume = "0F3A61C2-8D44-4B1E-9E0A-5C1D2B7F9A10";
constexpr std::int64_t kPage = 5000;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"). Not ru_maxrss: Linux carries it
// over from the process image before exec, which here is the parent with its fake server.
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Starts the peak resident size (VmHWM) again from the current one.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    file >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

// ---- The child: one upload ---------------------------------------------------------------

// Baseline: one ordered SELECT, the same pages, sent the same way.
void uploadByOneSelect(const std::filesystem::path& database, std::int64_t pages,
                       CatalogDeviceAuthorizationService& service, CatalogHTTPTransport& transport,
                       const CatalogDeviceCredential& credential) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT relative_path,file_name,size,content_hash,last_seen_at FROM local_archive_files "
                       "WHERE volume_uuid=?1 AND present=1 ORDER BY relative_path;",
                       -1, &select, nullptr);
    sqlite3_bind_text(select, 1, kVolume, -1, SQLITE_STATIC);
    CatalogFilesPage page;
    page.volumeUUID = kVolume;
    page.pageCount = pages;
    auto sendPage = [&] {
        auto request = service.authorizedRequest("/api/archive/device/catalog/files", "PUT", credential);
        request.body = canonicalJSON(page);
        request.headers["x-content-sha256"] = sha256Hex(*request.body);
        page.files.clear();
        if (transport.send(request).status != 200)
            std::fprintf(stderr, "baseline page refused\n");
        ++page.page;
    };
    auto text = [&](int column) {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(select, column));
        return value ? std::string(value) : std::string();
    };
    while (sqlite3_step(select) == SQLITE_ROW) {
        CatalogFilePayload file;
        file.relativePath = text(0);
        file.fileName = text(1);
        file.sizeBytes = sqlite3_column_int64(select, 2);
        if (sqlite3_column_type(select, 3) != SQLITE_NULL)
            file.contentHash = text(3);
        file.verifiedAt = catalogTimeText(text(4));
        page.files.push_back(std::move(file));
        if (static_cast<std::int64_t>(page.files.size()) == kPage)
            sendPage();
    }
    if (!page.files.empty())
        sendPage();
    sqlite3_finalize(select);
    sqlite3_close(db);
}

// Pairs with the server, uploads the index the `mode` way ("pager", "offset", "baseline")
// and prints "<seconds> <peak growth KiB> <peak KiB> <encoded page KiB>".
int upload(const std::filesystem::path& database, const std::string& serverURL, const std::string& caFile,
           const std::string& deviceCode, std::int64_t files, const std::string& mode) {
    const std::int64_t pages = (files + kPage - 1) / kPage;
    auto clock = std::make_shared<ManualClock>(toSystemTime(std::chrono::system_clock::now()));
    auto secrets = std::make_shared<platform::MemorySecretStore>();
    auto credentials = std::make_shared<CatalogKeychainCredentialStore>(
        catalogServerHost(), std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{secrets}));
    auto transport =
        CatalogURLSessionTransport::makeDefault({caFile, std::chrono::seconds(60), std::chrono::seconds(120), {}});
    CatalogDeviceAuthorizationService service(
        serverURL, {transport, credentials, clock, std::make_shared<platform::MemoryKeyValueStore>()});
    auto credential = service.pollAuthorization(deviceCode);
    credentials->savePending(credential);
    service.activateDevice(credential);
    credentials->activatePending();
    SQLiteStore store(database);

    resetPeak();
    const long before = statusKiB("VmRSS");
    const auto started = std::chrono::steady_clock::now();
    if (mode == "baseline") {
        uploadByOneSelect(database, pages, service, *transport, *credentials->loadActiveCredential());
    } else if (mode == "pager") {
        ArchiveFilesPager loadPage(store, kVolume, kPage);
        if (!service.uploadFileIndex(kVolume, pages, std::ref(loadPage)))
            return 1;
    } else {
        if (!service.uploadFileIndex(kVolume, pages, [&](std::int64_t index) {
                return store.loadArchiveFilesPage(kVolume, index * kPage, kPage);
            }))
            return 1;
    }
    const double elapsed = seconds(started);
    const long peak = statusKiB("VmHWM");
    CatalogFilesPage page;
    page.volumeUUID = kVolume;
    page.pageCount = pages;
    page.files = store.loadArchiveFilesPage(kVolume, 0, kPage);
    const std::size_t pageBytes = canonicalJSON(page).size();
    std::printf("%.3f %ld %ld %zu\n", elapsed, peak - before, peak, pageBytes / 1024);
    return 0;
}

// ---- The parent: the index, the server and the turns -----------------------------------

struct Figure {
    double seconds = 0;
    long growthKiB = 0;
    long peakKiB = 0;
    long pageKiB = 0;
    std::string load;
};

void createIndex(const std::filesystem::path& database, std::int64_t files) {
    SQLiteStore store(database);
    store.migrate();
    store.execute("INSERT INTO archive_volumes(volume_uuid,display_name,mount_path,filesystem,first_seen_at,"
                  "last_seen_at) VALUES('" + std::string(kVolume) + "','Архив 07','/media/u/a','exfat',"
                  "datetime('now'),datetime('now'));"
                  "INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at) VALUES('scan','" +
                  std::string(kVolume) + "','/media/u/a','completed',datetime('now'));");
    store.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(files) +
                  ") INSERT INTO local_archive_files(volume_uuid,root_path,absolute_path,relative_path,"
                  "top_level_folder,file_name,size,modification_time,content_hash,present,last_scan_id,"
                  "first_seen_at,last_seen_at) SELECT '" + std::string(kVolume) + "','/media/u/a',"
                  "'/media/u/a/'||printf('Съёмка %04d/IMG_%07d.CR3',i/500,i),printf('Съёмка %04d/IMG_%07d.CR3',i/500,i),"
                  "printf('Съёмка %04d',i/500),printf('IMG_%07d.CR3',i),25000000+i,1700000000.0+i,"
                  "printf('%064x',i),1,'scan',datetime('now'),datetime('now') FROM n;");
    store.ensureQueueReadIndexes();
}

// One child upload against a freshly reset server; checks that every file arrived once.
std::optional<Figure> runChild(const std::filesystem::path& root, std::int64_t files, const std::string& mode) {
    auto& server = test::FakeCatalogServer::shared();
    server.reset();
    auto clock = std::make_shared<ManualClock>(toSystemTime(std::chrono::system_clock::now()));
    test::FakeCatalogDevice device(server, clock);
    device.setApproval(test::FakeCatalogDevice::Approval::approved);
    server.setAnswer(CatalogAPIRoute::files, {200, {}, "{}"});

    const auto output = root / ("child-" + mode + ".txt");
    std::filesystem::remove(output);
    Figure figure;
    figure.load = loadAverage();
    {
        test::ChildProcess child({std::filesystem::read_symlink("/proc/self/exe").string(), "--upload",
                                  (root / "vandrel.sqlite3").string(), server.baseURL(), server.caFile().string(),
                                  device.deviceCode(), std::to_string(files), mode},
                                 output);
        const auto status = child.wait(std::chrono::hours(2));
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
            std::fprintf(stderr, "%s child failed\n", mode.c_str());
            return std::nullopt;
        }
    }
    std::ifstream in(output);
    if (!(in >> figure.seconds >> figure.growthKiB >> figure.peakKiB >> figure.pageKiB)) {
        std::fprintf(stderr, "%s child printed no figures\n", mode.c_str());
        return std::nullopt;
    }
    const auto pages = device.filePages()[kVolume];
    if (device.filesReceived(kVolume) != files || static_cast<std::int64_t>(pages.size()) != (files + kPage - 1) / kPage ||
        !server.violations().empty()) {
        std::fprintf(stderr, "%s upload incomplete: %lld files in %zu pages\n", mode.c_str(),
                     static_cast<long long>(device.filesReceived(kVolume)), pages.size());
        return std::nullopt;
    }
    server.reset();
    return figure;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run() {
    std::int64_t files = 1'000'000;
    if (const char* text = std::getenv("VANDREL_BENCH_INDEX_FILES"))
        files = std::max(10'000LL, std::atoll(text));
    int runs = 3;
    if (const char* text = std::getenv("VANDREL_BENCH_INDEX_RUNS"))
        runs = std::max(1, std::atoi(text));
    std::vector<std::string> modes = {"pager", "baseline"};
    if (const char* text = std::getenv("VANDREL_BENCH_INDEX_OFFSET"); text && std::string(text) == "1")
        modes.push_back("offset");

    char folder[] = "/tmp/vandrel-index-bench-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::filesystem::path root(folder);
    createIndex(root / "vandrel.sqlite3", files);
    test::FakeCatalogServer::shared();

    std::printf("files %lld, pages %lld, runs %d\n", static_cast<long long>(files),
                static_cast<long long>((files + kPage - 1) / kPage), runs);
    std::map<std::string, std::vector<Figure>> figures;
    for (int turn = 0; turn < runs; ++turn) {
        // Every other turn the other way round, so a load that rises or falls favours none.
        std::vector<std::string> order = modes;
        if (turn % 2 == 1)
            std::reverse(order.begin(), order.end());
        for (const auto& mode : order) {
            const auto figure = runChild(root, files, mode);
            if (!figure) {
                std::filesystem::remove_all(root);
                return 1;
            }
            std::printf("%-8s run %d: %.2f s, %.0f files/s, peak RSS growth %ld KiB (peak %ld KiB), load %s\n",
                        mode.c_str(), turn + 1, figure->seconds, files / figure->seconds, figure->growthKiB,
                        figure->peakKiB, figure->load.c_str());
            std::fflush(stdout);
            figures[mode].push_back(*figure);
        }
    }
    std::map<std::string, double> medianSeconds;
    for (const auto& [mode, list] : figures) {
        std::vector<double> times, growths;
        for (const auto& figure : list) {
            times.push_back(figure.seconds);
            growths.push_back(static_cast<double>(figure.growthKiB));
        }
        medianSeconds[mode] = median(times);
        std::printf("median %-8s %.2f s, %.0f files/s, peak RSS growth %.0f KiB (one encoded page %ld KiB)\n",
                    mode.c_str(), medianSeconds[mode], files / medianSeconds[mode], median(growths),
                    list.front().pageKiB);
    }
    for (const auto& mode : modes)
        if (mode != "baseline")
            std::printf("%s throughput / baseline: %.0f %%\n", mode.c_str(),
                        100.0 * medianSeconds["baseline"] / medianSeconds[mode]);
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    std::filesystem::remove_all(root);
    return 0;
}

} // namespace
} // namespace vandrel

int main(int argc, char** argv) {
    if (argc == 8 && std::string(argv[1]) == "--upload")
        return vandrel::upload(argv[2], argv[3], argv[4], argv[5], std::atoll(argv[6]), argv[7]);
    return vandrel::run();
}
