#pragma once
// A store with inventory helpers: listed cloud files as the inventory service builds them,
// a whole inventory staged and committed through the store's own operations, and the
// archive-index helpers for the rename tests.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveIndexFixture.h"
#include "model/InventoryRecords.h"
#include "support/GeneratedInventory.h"
#include "store/SQLiteStore.h"
#include "support/Unicode.h"

namespace vandrel::test {

// One listed file: project folder `project` of source `source` below "/Съёмки".
struct Listed {
    std::string id{};  // empty: a file without a cloud id
    std::string project{};
    std::string name{};
    std::int64_t size = 100;
    std::string hash{};
    std::string rev = "r1";
    std::string source = "folder|S";
    bool included = true;
};

inline DiscoveredCloudFile listed(const Listed& l) {
    DiscoveredCloudFile file;
    file.projectID = l.project;
    file.sourceID = l.source + "|project|" + unicode::lowercased(l.project);
    file.sourceLabel = "Label " + l.source;
    file.sourceRoot = "/Съёмки";
    file.relativePath = l.project + "/" + l.name;
    file.entry.tag = "file";
    file.entry.name = l.name.substr(l.name.rfind('/') + 1);
    if (!l.id.empty()) file.entry.id = l.id;
    file.entry.pathDisplay = "/Съёмки/" + l.project + "/" + l.name;
    file.entry.pathLower = unicode::lowercased(*file.entry.pathDisplay);
    file.entry.rev = l.rev;
    file.entry.size = l.size;
    if (!l.hash.empty()) file.entry.contentHash = l.hash;
    file.included = l.included;
    if (!l.included) file.exclusionReason = "Не медиафайл";
    return file;
}

inline std::vector<DiscoveredCloudFile> listedFiles(const std::vector<Listed>& files) {
    std::vector<DiscoveredCloudFile> out;
    for (const Listed& l : files) out.push_back(listed(l));
    return out;
}

class InventoryTest : public ArchiveIndexTest {
protected:
    void commit(const std::string& session) { commitInventory(*store_, session); }
    // A whole inventory of `fingerprint`: each source's files as one last page, committed.
    std::string inventory(const std::vector<Listed>& files, const std::string& fingerprint = "scan-v1:A") {
        return inventoryInto(*store_, files, fingerprint);
    }
    static std::string inventoryInto(SQLiteStore& store, const std::vector<Listed>& files,
                                     const std::string& fingerprint = "scan-v1:A") {
        const std::string session = store.beginInventorySession(fingerprint);
        std::map<std::string, std::vector<DiscoveredCloudFile>> bySource;
        for (const Listed& l : files) bySource[l.source].push_back(listed(l));
        for (const auto& [source, page] : bySource) store.stageInventoryPage(session, source, page, "cursor:" + source, true);
        commitInventory(store, session);
        return session;
    }
    Rows fileRows() {
        return rows("SELECT id,project_id,included,COALESCE(exclusion_reason,'-'),verification_state,local_status,"
                    "COALESCE(duplicate_of_path,'-') FROM files ORDER BY id;");
    }
    Rows stagedKeys(const std::string& session) {
        return rows("SELECT identity_key FROM inventory_staging_files WHERE session_id='" + session +
                    "' ORDER BY identity_key;");
    }
};

}  // namespace vandrel::test
