#pragma once
// The search index of the local catalog: every present indexed file, held compactly so that
// a million rows cost little more than their names and a search scans them without
// allocating per row.
//
// Layout: each distinct (volume, root) pair is stored once (a place); each distinct folder
// chain (place, parent folder, name) once, with its name folded once at build time; each row
// keeps its folder, its file name (as given and folded, in two arenas) and its size. The
// relative path of a row is its folder chain's names and the file name joined by "/", so
// it comes back exactly as the store gave it.
//
// search() gives what groupCatalogSearchHits gives (AppModelHelpers.h): folder hits keyed by
// volume, root and the path so far (the component alone while the path is empty), summed
// over every row; file hits in row order up to 200; each group sorted by name. A folder's
// match is decided once per folder chain, a file's against its folded name, so nothing is
// folded or allocated per row while searching.
//
// Immutable once built: searches may run at once on any threads, and a holder of the
// shared pointer keeps it alive while the model drops or replaces its own.
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "model/LocalArchiveRecords.h"

#include "model/UpdateRecords.h"  // ArchiveCatalogSearchHit

namespace vandrel {

class CatalogSearchIndex {
public:
    class Builder;
    // Takes the rows in (each row's texts are released as it is taken in). Throws
    // std::length_error when the names exceed 4 GiB.
    static std::shared_ptr<const CatalogSearchIndex> build(std::vector<ArchiveCatalogIndexRow> rows);

    std::size_t rowCount() const { return rows_.size(); }
    // The hits for `query` (trimmed by the caller); none for an empty query. nullopt when
    // `stop` was requested before the scan ended.
    std::optional<std::vector<ArchiveCatalogSearchHit>> search(std::string_view query, std::stop_token stop = {}) const;
    // The relative path of row `index`, as the store gave it.
    std::string relativePath(std::size_t index) const;

private:
    struct Text {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct Place {
        std::string volumeUUID;
        std::string rootPath;
    };
    // One folder chain: the folder reached from `parent` (-1: the root of `place`) by `name`.
    struct Folder {
        std::int32_t parent = -1;
        std::uint32_t place = 0;
        std::uint32_t key = 0;  // its folder key (place and path so far)
        Text name;              // in names_
        Text folded;            // in folded_
    };
    struct FolderKey {
        std::uint32_t place = 0;
        std::string path;
    };
    struct Row {
        std::int32_t folder = -1;  // -1: a file directly in the root
        std::uint32_t place = 0;
        Text name;
        Text folded;
        std::int64_t size = 0;
    };

    std::string_view text(const std::string& arena, Text t) const { return {arena.data() + t.offset, t.length}; }
    void appendChain(std::string& out, std::int32_t folder) const;

    std::vector<Place> places_;
    std::vector<Folder> folders_;
    std::vector<FolderKey> keys_;
    std::vector<Row> rows_;
    std::string names_;
    std::string folded_;

    friend class Builder;
};

// Builds an index one row at a time, so that the rows are never all held at once.
class CatalogSearchIndex::Builder {
public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    // Takes the row in (its texts are left empty). Throws std::length_error past 4 GiB of names.
    void add(ArchiveCatalogIndexRow& row);
    std::shared_ptr<const CatalogSearchIndex> finish();

private:
    struct State;
    std::shared_ptr<CatalogSearchIndex> index_;
    std::unique_ptr<State> state_;
};

}  // namespace vandrel
