#pragma once
// A program's database seeded before its launch: queued video projects, in queue order, on
// the video destination "VOLUME-video". Project i (from 0) is "project-" + X with the job X
// (X = 'A' + i) and its title from `titles`; the first has 600 files, the others 2, named
// X-1000, X-1001, … (their ids and the last part of their paths).
#include <filesystem>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

namespace vandrel::test {

inline void seedQueuedProjects(const std::filesystem::path& database, const std::vector<std::string>& titles) {
    std::filesystem::create_directories(database.parent_path());
    SQLiteStore(database).migrate();
    RawConnection db(database);
    db.exec("BEGIN;");
    seedDestinationRow(db, "destination:video", "VOLUME-video", "/media/u/VOLUME-video/RAW");
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const std::string id(1, char('A' + i));
        seedProject(db, {.id = "project-" + id, .title = titles[i], .eventDate = "2024-05-1" + std::to_string(i)});
        std::vector<SeedFile> files;
        for (int f = 0; f < (i == 0 ? 600 : 2); ++f) files.push_back({.id = id + "-" + std::to_string(1000 + f)});
        seedQueueJob(db, {.id = id, .projectID = "project-" + id, .queuePosition = static_cast<long long>(i) + 1}, files);
    }
    db.exec("COMMIT;");
}

}  // namespace vandrel::test
