#pragma once
// A model over the real engine whose cloud is a FakeCloudServer on loopback, with a token
// for it in the test's keychain.
#include <algorithm>
#include <string>

#include "AppModelTestSupport.h"
#include "destinations/DestinationCoordinator.h"
#include "support/FakeCloudServer.h"
#include "support/TempDir.h"
#include "support/Unicode.h"

namespace vandrel::test {

class CloudModelTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        cloudOrigin_ = cloud_.baseURL();
        cloud_.addAccessToken("stored-access");
        storeToken("stored-access");
    }
    static FakeCloudServer::Options cloudOptions() {
        FakeCloudServer::Options options;
        options.listPageSize = 500;  // the request's limit decides
        return options;
    }
    std::unique_ptr<AppModel> connectedModel() {
        auto model = makeModel();
        model->setDropboxConnected(true);
        return model;
    }
    long callCount(const std::string& call) const {
        const auto calls = gateway_->calls();
        return std::count(calls.begin(), calls.end(), call);
    }
    // The configuration selecting one cloud folder, as the model and the store hold it.
    SourceConfiguration selecting(const std::string& path) {
        SourceConfiguration configuration;
        configuration.setFolderSelected({cloud_.fileID(path), path.substr(path.rfind('/') + 1), path,
                                         unicode::lowercased(path)},
                                        true);
        return configuration;
    }

    FakeCloudServer cloud_{cloudOptions()};
};

inline constexpr std::int64_t kShootMiB = 1'048'576;
inline constexpr const char* kShootFixturePath = "/Shoots/2024-05-17 Свадьба/A001.MOV";

// One shoot of two files in the cloud folder "/Shoots", the smaller one too small to prove a
// download, the other (9 MiB) a download fixture.
class ShootsModelTest : public CloudModelTest {
protected:
    void SetUp() override {
        CloudModelTest::SetUp();
        env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());  // the isolated acceptance profile
        cloud_.addGeneratedFile(kShootFixturePath, 9 * kShootMiB, 1);
        cloud_.addFile("/Shoots/2024-05-17 Свадьба/A002.MOV", "small");
    }
    // A connected model with "/Shoots" selected.
    std::unique_ptr<AppModel> sourcesModel() {
        auto model = connectedModel();
        model->setSourceConfiguration(selecting("/Shoots"));
        return model;
    }
    // The video track's archive folder on a simulated two-terabyte disk.
    void addVideoDestination() {
        const std::filesystem::path folder = media_ / "VOL-V" / "Video";
        std::filesystem::create_directories(folder);
        volumes_.add({"VOL-V", media_ / "VOL-V", "", "ext4", false, 2'000'000'000'000LL, {}});
        DestinationProfile profile;
        profile.id = "destination:video";
        profile.mediaTrack = MediaTrack::video;
        profile.displayName = "VOL-V";
        profile.identity = DestinationCoordinator(volumes_).makeIdentity(folder, false, 0).identity;
        store_->saveDestinationProfile(profile);
    }
    static AcceptanceReport passedReport() {
        AcceptanceReport report;
        report.result = std::string(AcceptanceReport::kPassed);
        return report;
    }
    // Runs the inventory to its end; the activity titles it showed, in order.
    std::vector<std::string> runInventory(AppModel& model) {
        std::vector<std::string> titles;
        QObject::connect(&model, &AppModel::activityTitleChanged, &model,
                         [&] { titles.push_back(model.activityTitle()); });
        model.startInventory();
        settleLongWork(model);
        QObject::disconnect(&model, &AppModel::activityTitleChanged, &model, nullptr);
        return titles;
    }

    ScopedEnv env_;
};

}  // namespace vandrel::test
