#pragma once
// A model over the real engine whose cloud is a FakeCloudServer on loopback, with a token
// for it in the test's keychain.
#include <algorithm>
#include <string>

#include "AppModelTestSupport.h"
#include "support/FakeCloudServer.h"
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

}  // namespace vandrel::test
