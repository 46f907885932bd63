// The file index upload of one volume with 1,000,000 present files (200 pages of 5,000) to
// the fake catalog server on loopback (TLS, the device protocol checking every page):
//
// - uploadFileIndex with the engine's page loader (loadArchiveFilesPage: OFFSET paging on
//   the relative-path index);
// - baseline in the same run: one ordered SELECT of the same rows, each 5,000 encoded as
//   the same page and sent the same way.
//
// Prints the time, files/s and the ratio, and the peak resident growth of each part (the
// upload runs first, in a fresh process state). Its own program: each figure is one run.
// VANDREL_BENCH_INDEX_FILES overrides the file count.
#include "catalog/CatalogDeviceAuthorizationService.h"
#include "model/CatalogServerAddress.h"
#include "model/CatalogSyncRecords.h"
#include "platform/KeyValueStore.h"
#include "platform/SecretStore.h"
#include "store/CatalogManifestRules.h"
#include "store/SQLiteStore.h"
#include "support/Crypto.h"
#include "support/FakeCatalogDevice.h"
#include "support/FakeCatalogServer.h"

#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vandrel {
namespace {

constexpr const char* kVolume = "0F3A61C2-8D44-4B1E-9E0A-5C1D2B7F9A10";
constexpr std::int64_t kPage = 5000;

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int run() {
    std::int64_t files = 1'000'000;
    if (const char* text = std::getenv("VANDREL_BENCH_INDEX_FILES"))
        files = std::max(10'000LL, std::atoll(text));
    const std::int64_t pages = (files + kPage - 1) / kPage;

    auto& server = test::FakeCatalogServer::shared();
    auto clock = std::make_shared<ManualClock>(toSystemTime(std::chrono::system_clock::now()));
    test::FakeCatalogDevice device(server, clock);
    device.setApproval(test::FakeCatalogDevice::Approval::approved);
    server.setAnswer(CatalogAPIRoute::files, {200, {}, "{}"});

    char folder[] = "/tmp/vandrel-index-bench-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::filesystem::path root(folder);
    SQLiteStore store(root / "vandrel.sqlite3");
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

    auto secrets = std::make_shared<platform::MemorySecretStore>();
    auto credentials = std::make_shared<CatalogKeychainCredentialStore>(
        catalogServerHost(), std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{secrets}));
    auto transport = CatalogURLSessionTransport::makeDefault(
        {server.caFile().string(), std::chrono::seconds(60), std::chrono::seconds(120), {}});
    CatalogDeviceAuthorizationService service(
        server.baseURL(), {transport, credentials, clock, std::make_shared<platform::MemoryKeyValueStore>()});
    auto credential = service.pollAuthorization(device.deviceCode());
    credentials->savePending(credential);
    service.activateDevice(credential);
    credentials->activatePending();

    // The upload as the engine runs it.
    const long before = peakKiB();
    auto started = std::chrono::steady_clock::now();
    const bool accepted = service.uploadFileIndex(kVolume, pages, [&](std::int64_t index) {
        return store.loadArchiveFilesPage(kVolume, index * kPage, kPage);
    });
    const double uploadSeconds = seconds(started);
    const long uploadPeak = peakKiB() - before;
    if (!accepted || device.filesReceived(kVolume) != files) {
        std::fprintf(stderr, "upload incomplete: %lld files\n", static_cast<long long>(device.filesReceived(kVolume)));
        return 1;
    }

    // Baseline: one ordered SELECT, the same pages, sent the same way.
    started = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2((root / "vandrel.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT relative_path,file_name,size,content_hash,last_seen_at FROM local_archive_files "
                       "WHERE volume_uuid=?1 AND present=1 ORDER BY relative_path;",
                       -1, &select, nullptr);
    sqlite3_bind_text(select, 1, kVolume, -1, SQLITE_STATIC);
    const auto active = credentials->loadActiveCredential();
    CatalogFilesPage page;
    page.volumeUUID = kVolume;
    page.pageCount = pages;
    auto sendPage = [&] {
        auto request = service.authorizedRequest("/api/archive/device/catalog/files", "PUT", *active);
        request.body = canonicalJSON(page);
        request.headers["x-content-sha256"] = sha256Hex(*request.body);
        page.files.clear();
        if (transport->send(request).status != 200)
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
    const double baselineSeconds = seconds(started);

    std::printf("files %lld, pages %lld\n", static_cast<long long>(files), static_cast<long long>(pages));
    std::printf("uploadFileIndex (OFFSET pages): %.2f s, %.0f files/s, peak RSS growth %ld KiB\n", uploadSeconds,
                files / uploadSeconds, uploadPeak);
    std::printf("baseline (one ordered SELECT): %.2f s, %.0f files/s\n", baselineSeconds, files / baselineSeconds);
    std::printf("ratio %.0f %%\n", 100.0 * baselineSeconds / uploadSeconds);
    std::filesystem::remove_all(root);
    return 0;
}

} // namespace
} // namespace vandrel

int main() {
    return vandrel::run();
}
