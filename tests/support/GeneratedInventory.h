#pragma once
// A cloud listing generated page by page, the same every time for the same figures: a few
// source folders, shoots with Cyrillic names (some with ', % and _), camera file names, and
// a small share of contents that occur in several shoots. Used by the inventory kill test
// and the inventory benchmark; nothing is held beyond the page asked for. Also the commit
// of a staged session as the inventory service runs it.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/InventoryRecords.h"
#include "store/SQLiteStore.h"
#include "support/Unicode.h"

namespace vandrel::test {

struct GeneratedInventory {
    int sources = 3;
    std::int64_t projects = 2000;
    std::int64_t files = 1'000'000;
    std::int64_t pageSize = 1000;
    // Files whose index is a multiple of this share their content with other shoots.
    std::int64_t sharedEvery = 1000;
    // A second listing: every file whose index is a multiple of this has a new revision and
    // content (0: none changed).
    std::int64_t changedEvery = 0;

    std::string sourceKey(int source) const { return "folder|id:source-" + std::to_string(source); }
    std::int64_t filesOf(int source) const { return (files - source + sources - 1) / sources; }
    std::int64_t pagesOf(int source) const { return std::max<std::int64_t>(1, (filesOf(source) + pageSize - 1) / pageSize); }

    std::string projectName(std::int64_t project) const {
        static const char* kClients[] = {"Свадьба Ивановых", "Корпоратив «Северсталь»", "O'Brien 100% _final",
                                         "Выпускной 11 «Б»", "Юбилей Петра Сергеевича"};
        char name[160];
        std::snprintf(name, sizeof name, "%04" PRId64 "-%02" PRId64 "-%02" PRId64 " %s №%" PRId64, 2019 + project % 6,
                      1 + project % 12, 1 + project % 28, kClients[project % 5], project);
        return name;
    }

    // The files of page `page` of source `source`: file indexes source, source + sources, ...
    std::vector<DiscoveredCloudFile> page(int source, std::int64_t page) const {
        std::vector<DiscoveredCloudFile> out;
        const std::int64_t first = page * pageSize;
        const std::int64_t last = std::min(first + pageSize, filesOf(source));
        out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, last - first)));
        for (std::int64_t local = first; local < last; ++local) out.push_back(file(source, local * sources + source));
        return out;
    }

    DiscoveredCloudFile file(int source, std::int64_t index) const {
        const std::int64_t project = (index / std::max<std::int64_t>(1, files / projects)) % projects;
        const bool changed = changedEvery > 0 && index % changedEvery == 0;
        const bool shared = sharedEvery > 0 && index % sharedEvery == 0;
        const std::string folder = projectName(project);
        char name[64];
        switch (index % 4) {
            case 0: std::snprintf(name, sizeof name, "A%03" PRId64 "_C%04" PRId64 ".MOV", index % 997, index % 9973); break;
            case 1: std::snprintf(name, sizeof name, "DSC_%06" PRId64 ".ARW", index); break;
            case 2: std::snprintf(name, sizeof name, "IMG_%06" PRId64 ".CR3", index); break;
            default: std::snprintf(name, sizeof name, "C%06" PRId64 ".MP4", index); break;
        }
        const std::string relative = folder + "/Camera " + std::to_string(index % 3 + 1) + "/" + name;
        const std::string display = "/Съёмки " + std::to_string(source) + "/" + relative;
        // Shared contents repeat across shoots: 100 distinct ones.
        const std::uint64_t contentSeed = shared ? static_cast<std::uint64_t>(index / sharedEvery % 100)
                                                 : static_cast<std::uint64_t>(index) + 1'000'000;
        char hash[65];
        const std::uint64_t mixed = contentSeed * 0x9E3779B97F4A7C15ULL + (changed ? 7 : 0);
        std::snprintf(hash, sizeof hash, "%016" PRIx64 "%016" PRIx64 "%016" PRIx64 "%016" PRIx64, mixed, ~mixed,
                      static_cast<std::uint64_t>(mixed ^ 0x5555555555555555ULL), static_cast<std::uint64_t>(mixed * 3));
        DiscoveredCloudFile f;
        f.projectID = folder;
        f.sourceID = sourceKey(source) + "|project|" + unicode::lowercased(folder);
        f.sourceLabel = "Съёмки " + std::to_string(source);
        f.sourceRoot = "/Съёмки " + std::to_string(source);
        f.relativePath = relative;
        f.entry.tag = "file";
        f.entry.name = name;
        f.entry.id = "id:" + std::to_string(index);
        f.entry.pathDisplay = display;
        f.entry.pathLower = unicode::lowercased(display);
        f.entry.rev = (changed ? "rev2-" : "rev1-") + std::to_string(index);
        f.entry.size = shared ? 10'000'000 + static_cast<std::int64_t>(contentSeed) : 1'000'000 + index;
        f.entry.contentHash = hash;
        return f;
    }
};

// One row per staged project as the inventory service passes it (status "Не скачано", the
// cloud figures of the project's summary).
inline std::vector<InventoryRow> inventoryRows(SQLiteStore& store, const std::string& session) {
    std::vector<InventoryRow> rows;
    for (const InventoryCloudSummary& s : store.loadInventoryProjectSummaries(session)) {
        rows.push_back(InventoryRow{s.projectID, s.projectName, s.eventDate, s.sourceLabels, s.includedFiles,
                                    s.includedBytes, 0, 0, "Не скачано"});
    }
    return rows;
}

// The session's counters, then its commit in one immediate transaction.
inline void commitInventory(SQLiteStore& store, const std::string& session, const std::vector<InventoryRow>& rows) {
    const InventorySessionCounters counters = store.loadInventorySessionCounters(session);
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store.commitInventorySession(tx, session, rows, counters.overlapDuplicateFiles, counters.overlapDuplicateBytes);
    });
}
inline void commitInventory(SQLiteStore& store, const std::string& session) {
    commitInventory(store, session, inventoryRows(store, session));
}

}  // namespace vandrel::test
