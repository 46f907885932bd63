#pragma once
// A migrated database in a temporary folder, held shared as the engine holds its store,
// and simulated volumes for the destinations.
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "StoreTestSupport.h"
#include "cloud/DropboxOAuthToken.h"
#include "engine/VandrelCore.h"
#include "platform/SecretStore.h"
#include "platform/SimulatedVolumes.h"
#include "support/FakeNetworkPathMonitor.h"

namespace vandrel::test {

// A queue the manager confirmed, on a computer that passed its acceptance check: what the
// queue runner needs before it starts.
inline void authoriseQueue(SQLiteStore& store, RawConnection& db) {
    AcceptanceReport report;
    report.generatedAt = "2026-05-01T10:00:00Z";
    report.appVersion = "1.0";
    report.result = "passed";
    store.saveAcceptanceReport(report);
    db.exec("INSERT INTO audit_log(timestamp,actor,event_type,entity_type,details_json) VALUES(datetime('now'),"
            "'manager','queue_preview_confirmed','queue',json_object('autoStart',false,'cloudMutation',false));");
}

// The durable offset of each file with checkpoints, as the database holds it now.
inline std::map<std::string, std::int64_t> durableOffsets(const std::filesystem::path& database) {
    std::map<std::string, std::int64_t> out;
    for (const auto& r :
         queryRows(database, "SELECT file_id,MAX(\"offset\") FROM chunks WHERE state='queued' GROUP BY file_id;"))
        out[*r[0]] = std::stoll(*r[1]);
    return out;
}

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

    // Inventory ingest sessions (id, state, updated_at), each with two staged file rows.
    void seedStagedSessions(const std::vector<std::tuple<std::string, std::string, std::string>>& sessions) {
        RawConnection db(databaseFile());
        for (const auto& [id, state, updatedAt] : sessions) {
            Statement session(db.handle(),
                              "INSERT INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,"
                              "updated_at) VALUES(?1,'f',?2,?3,?3)");
            session.bindText(1, id).bindText(2, state).bindText(3, updatedAt);
            session.run();
            Statement staged(db.handle(),
                             "WITH n(i) AS (VALUES(1),(2)) INSERT INTO inventory_staging_files(session_id,identity_key,"
                             "project_id,project_title,source_id,source_label,source_root,dropbox_id,canonical_path,"
                             "display_path,rev,content_hash,size,relative_path,included) "
                             "SELECT ?1,'k'||n.i,'p','P','s','S','/r','id','/c','/d','r','h',1,'a',1 FROM n");
            staged.bindText(1, id);
            staged.run();
        }
    }

    std::shared_ptr<SQLiteStore> store_;
    std::filesystem::path media_;
    platform::SimulatedVolumes volumes_;
};

// An engine on the test's database with a manual clock, a keychain in memory, a network
// monitor the test drives and simulated volumes; the cloud endpoints point at `cloudOrigin_`
// (a closed port unless a test sets a fake server's address before making the engine).
class VandrelCoreTest : public EngineTest {
protected:
    VandrelCoreParts parts() {
        VandrelCoreParts parts;
        parts.databasePath = databaseFile();
        parts.clock = clock_;
        parts.endpoints = DropboxEndpoints::allAt(cloudOrigin_);
        parts.keychain = keychain_;
        parts.networkMonitor = monitor_;
        parts.volumes = &volumes_;
        return parts;
    }
    std::unique_ptr<VandrelCore> makeCore() { return std::make_unique<VandrelCore>(parts()); }
    // A cloud token in the test's keychain, valid for an hour of the test's clock.
    void storeToken(const std::string& accessToken) {
        DropboxOAuthToken token;
        token.appKey = "fakeappkey1";
        token.accessToken = accessToken;
        token.refreshToken = "refresh";
        token.expiresAt = fromSecondsSince1970(secondsSince1970(clock_->now()) + 3600);
        keychain_->storeDropboxToken(token.encodeBytes(), keychain::kTokenAccount);
    }

    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<platform::MemorySecretStore> secrets_ = std::make_shared<platform::MemorySecretStore>();
    std::shared_ptr<KeychainTokenStore> keychain_ =
        std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{secrets_});
    std::shared_ptr<FakeNetworkPathMonitor> monitor_ = std::make_shared<FakeNetworkPathMonitor>();
    std::string cloudOrigin_ = "http://127.0.0.1:9";
};

}  // namespace vandrel::test
