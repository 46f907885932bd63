#pragma once
// Helpers shared by the download benchmarks: resident-memory readings, running the
// baseline tools, seeding the benchmark's file into the store, medians and options.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/TransferContracts.h"
#include "store/SQLiteStore.h"
#include "store/Statement.h"
#include "support/Clock.h"
#include "transfer/ToolProcess.h"
#include "ResidentMemory.h"

namespace vandrel::benchsupport {

inline void runTool(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                    Duration timeLimit = std::chrono::minutes(20)) {
    const ToolProcessResult result = runToolProcess(tool, arguments, timeLimit, 4096, *Clock::system());
    if (!result.succeeded()) throw std::runtime_error(tool.string() + " failed: " + result.outputTail);
}

inline void seedFile(SQLiteStore& store, const RemoteFileIdentity& file) {
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        Statement project = tx.prepare(
            "INSERT INTO projects(id,event_date,fallback_date,title,mapping_status,media_profile_id,created_at,"
            "updated_at,archive_folder_name) VALUES('project:bench','2024-05-01','2024-05-01','Bench','mapped',"
            "'default',datetime('now'),datetime('now'),'Bench');");
        project.run();
        Statement source = tx.prepare(
            "INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) "
            "VALUES('source:bench','project:bench','shared','/bench','/Bench');");
        source.run();
        Statement insert = tx.prepare(
            "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
            "local_relative_path,included,exclusion_reason,verification_state,duplicate_of_path,media_track) "
            "VALUES(?1,'project:bench','source:bench',?1,lower(?2),?2,?3,?4,?5,?2,1,NULL,'discovered',NULL,'video');");
        insert.bindText(1, file.id).bindText(2, file.path).bindText(3, file.rev).bindText(4, file.contentHash).bindInt(5, file.size);
        insert.run();
    });
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

inline bool readOption(const std::string& arg, const char* name, std::string& value) {
    const std::string prefix = std::string(name) + "=";
    if (arg.rfind(prefix, 0) != 0) return false;
    value = arg.substr(prefix.size());
    return true;
}

}  // namespace vandrel::benchsupport
