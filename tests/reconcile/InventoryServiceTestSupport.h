#pragma once
// An inventory against the fake cloud service over a real database file: a tree of shoots
// in two source folders, a client pointed at the fake, and the committed files read back
// for whole-outcome comparisons.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "cloud/DropboxClient.h"
#include "reconcile/InventoryService.h"
#include "support/Cancel.h"
#include "support/FakeCloudServer.h"

namespace vandrel::test {

class InventoryServiceTest : public StoreTest {
protected:
    void SetUp() override {
        store_ = openStore();
        FakeCloudServer::Options options;
        options.listPageSize = 2;
        server_ = std::make_unique<FakeCloudServer>(options);
        server_->addFile("/Shoots/2024-05-17 Свадьба/RAW/A001.CR3", "raw-1");
        server_->addFile("/Shoots/2024-05-17 Свадьба/A002.MOV", "mov-2");
        server_->addFile("/Shoots/O'Brien 100% _x/😀 clip.MOV", "emoji");
        server_->addFile("/Shoots/readme.txt", "text");
        server_->addFile("/Shoots/Cafe\xCC\x81/b.MOV", "nfd");
        server_->addFile("/Другое/Проект/c.MP4", "mp4");
        server_->omitIdFor("/Другое/Проект/c.MP4");
        configuration_.mediaProfile = SourceConfiguration::MediaProfile::photoVideo;
        configuration_.photoExtensions = SourceConfiguration::knownPhotoExtensions();
        selectFolder("/Shoots");
        selectFolder("/Другое");
    }

    void selectFolder(const std::string& path) {
        const std::string id = server_->addFolder(path);
        configuration_.selectedFolders.push_back(
            {id, path.substr(path.rfind('/') + 1), path, normalizeDropboxPath(path)});
    }

    DropboxClient client(const CancelToken& cancel = {}) const {
        DropboxClientOptions options;
        options.endpoints = DropboxEndpoints::allAt(server_->baseURL());
        options.cancel = cancel;
        return DropboxClient([] { return std::string("fake-access-token"); }, nullptr, options);
    }

    // One run; `progress` sees every report (and may cancel through `stop`). A cancelled run
    // returns once the server has answered everything the run sent.
    std::vector<InventoryRow> run(const std::function<void(const InventoryProgress&, std::stop_source&)>& progress = {},
                                  const std::map<MediaTrack, std::filesystem::path>& roots = {},
                                  const std::optional<std::filesystem::path>& legacy = std::nullopt) {
        std::stop_source stop;
        DropboxClient dropbox = client(CancelToken(stop.get_token()));
        InventoryService service(dropbox, *store_);
        try {
            return service.runInventory(configuration_, legacy, roots, [&](const InventoryProgress& report) {
                reports_.push_back(report);
                if (progress) progress(report, stop);
            });
        } catch (const CancelledError&) {
            // The page fetched ahead may still be on its way: let it be answered before the
            // test injects faults for the next run.
            server_->waitUntilAnswered();
            throw;
        }
    }

    // Cancels the run at its `n`th report of `phase`.
    static std::function<void(const InventoryProgress&, std::stop_source&)> cancelAt(std::string_view phase, int n) {
        auto seen = std::make_shared<int>(0);
        return [phase = std::string(phase), n, seen](const InventoryProgress& report, std::stop_source& stop) {
            if (report.phase == phase && ++*seen == n) stop.request_stop();
        };
    }

    // The files the last commit holds as listed: (id, rev, display path, inclusion).
    Rows committedFiles() const {
        return rows(
            "SELECT dropbox_id,rev,display_path,included,COALESCE(exclusion_reason,'') FROM files WHERE "
            "COALESCE(exclusion_reason,'')!='Source not found in latest complete scan' ORDER BY display_path");
    }
    Rows committedProjects() const { return rows("SELECT id,title FROM projects ORDER BY id"); }

    std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const auto& report : reports_) out.push_back(report.phase);
        return out;
    }
    // The API routes requested since the log was last cleared, in order.
    std::vector<std::string> routes() const {
        std::vector<std::string> out;
        for (const auto& request : server_->requests()) out.push_back(request.route);
        return out;
    }

    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<FakeCloudServer> server_;
    SourceConfiguration configuration_;
    std::vector<InventoryProgress> reports_;
};

}  // namespace vandrel::test
