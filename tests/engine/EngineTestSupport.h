#pragma once
// A migrated database in a temporary folder, held shared as the engine holds its store,
// and simulated volumes for the destinations.
#include <memory>

#include "StoreTestSupport.h"
#include "platform/SimulatedVolumes.h"

namespace vandrel::test {

class EngineTest : public StoreTest {
protected:
    void SetUp() override {
        store_ = std::shared_ptr<SQLiteStore>(openStore().release());
        media_ = std::filesystem::canonical(dir_.path()) / "media";
    }
    // (event, reason) of the application events, oldest first.
    std::vector<std::pair<std::string, std::string>> events() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : rows("SELECT event, reason FROM job_history WHERE job_id='application' ORDER BY id"))
            out.emplace_back(r[0].value_or("NULL"), r[1].value_or("NULL"));
        return out;
    }

    std::shared_ptr<SQLiteStore> store_;
    std::filesystem::path media_;
    platform::SimulatedVolumes volumes_;
};

}  // namespace vandrel::test
