#pragma once
// The catalog commands' fixture: the model over the real engine whose catalog client talks
// to the fake catalog server (its device protocol installed) over loopback HTTPS, with the
// device credential in the in-memory secret store and a browser that records what it was
// asked to open.
#include <chrono>
#include <mutex>

#include "AppModelTestSupport.h"
#include "StoreTestSupport.h"
#include "catalog/CatalogCredentialStore.h"
#include "catalog/CatalogTransport.h"
#include "model/CatalogServerAddress.h"
#include "support/FakeCatalogDevice.h"
#include "support/FakeCatalogServer.h"

namespace vandrel::test {

class RecordingBrowser final : public BrowserOpener {
public:
    bool open(const std::string& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        return true;
    }
    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

class CatalogCommandsTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        fake_ = &FakeCatalogServer::shared();
        fake_->reset();
        device_ = std::make_unique<FakeCatalogDevice>(*fake_, clock_);
    }
    void TearDown() override {
        AppModelTest::TearDown();
        EXPECT_EQ(fake_->violations(), std::vector<std::string>{});
        fake_->reset();
    }

    std::unique_ptr<AppModel> makeCatalogModel() {
        auto env = environment();
        env.browser = browser_;
        env.openEngine = [this] {
            auto p = parts();
            // Generous time-outs: the sanitised fake on a loaded machine is slow, and time-outs
            // are not what these tests check.
            p.catalogTransport = [this] {
                return CatalogURLSessionTransport::makeDefault(
                    {fake_->caFile().string(), std::chrono::seconds(60), std::chrono::seconds(120), {}});
            };
            p.catalogCredentials = std::make_shared<CatalogKeychainCredentialStore>(catalogServerHost(), keychain_);
            p.userDefaults = defaults_;
            gateway_ = std::make_shared<ScriptedCoreGateway>(std::make_shared<VandrelCore>(p));
            return gateway_;
        };
        auto model = std::make_unique<AppModel>(std::move(env), false);
        db_ = std::make_unique<RawConnection>(databaseFile());
        db_->exec("UPDATE catalog_sync_settings SET server_url='" + fake_->baseURL() + "';");
        return model;
    }

    // Pairs through the model: connect, then one poll that the server approves.
    void pair(AppModel& model) {
        device_->setApproval(FakeCatalogDevice::Approval::approved);
        model.connectCatalogDevice();
        settle(model);
        advance(model, std::chrono::seconds(6));
        ASSERT_TRUE(model.catalogEverPaired());
    }
    // Fires the continuous timers due within `d` and lets every started task finish.
    void advance(AppModel& model, Duration d) {
        timers_->advance(d);
        settleLongWork(model);
    }
    // Volumes with one scanned project folder each: one catalog item per volume.
    void seedFolderVolumes(int count, const std::string& prefix = "VOL-") {
        for (int i = 1; i <= count; ++i) {
            const std::string uuid = prefix + std::to_string(i);
            seedVolume(*db_, uuid, std::nullopt, "Disk " + uuid);
            seedArchiveFile(*db_, uuid, "/r/" + uuid, "Shoot " + uuid + "/a.jpg", 100);
        }
    }
    std::size_t requestsOf(CatalogAPIRoute route) const {
        std::size_t n = 0;
        for (const auto& request : fake_->requests()) n += request.route == route;
        return n;
    }
    Rows outboxStates() const {
        return rows("SELECT state,count(*) FROM catalog_sync_outbox GROUP BY state ORDER BY 1;");
    }

    FakeCatalogServer* fake_ = nullptr;
    std::unique_ptr<FakeCatalogDevice> device_;
    std::shared_ptr<RecordingBrowser> browser_ = std::make_shared<RecordingBrowser>();
    std::unique_ptr<RawConnection> db_;
};

}  // namespace vandrel::test
