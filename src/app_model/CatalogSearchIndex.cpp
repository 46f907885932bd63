/*
 * Turns catalog rows into flat vectors and two text arenas that refer to each other by index, then
 * answers substring queries from them. The builder's state interns places, folder chains and
 * folder keys through hash maps, and these maps are dropped once building ends. A search first
 * decides which folder chains match, then passes over the rows once, adding up totals for matching
 * folders and collecting matching files. Both halves rely on a parent folder having a lower index
 * than its children, which the builder ensures by creating chains from the root down.
 */
#include "app_model/CatalogSearchIndex.h"

#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "app_model/AppModelHelpers.h"
#include "support/Unicode.h"

namespace vandrel {

// Lookup tables needed only while rows come in. It writes straight into the index through a
// reference, so it must not outlive the builder's index.
struct CatalogSearchIndex::Builder::State {
    explicit State(CatalogSearchIndex& index) : index_(index) {}

    // Splits the path at its last slash: "a/b/c.txt" gives the folder part "a/b" and the name
    // "c.txt". A path without a slash keeps folder -1 and leaves the remembered folder untouched,
    // so a later row can still reuse it.
    void add(ArchiveCatalogIndexRow& row) {
        const std::uint32_t place = placeOf(row.volumeUUID, row.rootPath);
        std::string_view path = row.relativePath;
        const auto lastSlash = path.rfind('/');
        CatalogSearchIndex::Row out;
        out.place = place;
        out.size = row.size;
        if (lastSlash != std::string_view::npos) {
            const std::string_view folderPart = path.substr(0, lastSlash);
            // Rows of one folder usually come together: reuse the chain of the previous row.
            if (place == lastPlace_ && lastFolder_ >= 0 && folderPart == lastFolderPart_) {
                out.folder = lastFolder_;
            } else {
                // The remembered place starts at 0, which is also a real place, so the reuse test
                // above needs its check for a folder of at least 0; without it a first path such
                // as "/x", with an empty folder part, would pass as already known.
                out.folder = chainOf(place, folderPart);
                lastPlace_ = place;
                lastFolder_ = out.folder;
                lastFolderPart_.assign(folderPart);
            }
            path.remove_prefix(lastSlash + 1);
        }
        out.name = append(index_.names_, path);
        out.folded = append(index_.folded_, unicode::folded(path));
        index_.rows_.push_back(out);
        // Must come last: `path` is a view into the row's own text until here.
        row = ArchiveCatalogIndexRow{};
    }

    static CatalogSearchIndex::Text append(std::string& arena, std::string_view text) {
        // Checked before anything is written, so every offset and length fits 32 bits. Each arena
        // has its own limit.
        if (arena.size() + text.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("the catalog index exceeds 4 GiB of names");
        CatalogSearchIndex::Text out{static_cast<std::uint32_t>(arena.size()), static_cast<std::uint32_t>(text.size())};
        arena.append(text);
        return out;
    }

    std::uint32_t placeOf(const std::string& volume, const std::string& root) {
        if (lastPlaceIndex_ && index_.places_[*lastPlaceIndex_].volumeUUID == volume &&
            index_.places_[*lastPlaceIndex_].rootPath == root)
            return *lastPlaceIndex_;
        // The NUL keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise share
        // a key.
        std::string key = volume;
        key.push_back('\0');
        key.append(root);
        // The vector's size before the push is the index the new place will get, so map and vector
        // stay in step.
        auto [it, inserted] = places_.try_emplace(std::move(key), static_cast<std::uint32_t>(index_.places_.size()));
        if (inserted) index_.places_.push_back({volume, root});
        lastPlaceIndex_ = it->second;
        return it->second;
    }

    // The chain of the folder components of `folderPart` (split at every "/", empty pieces
    // kept), made as needed.
    std::int32_t chainOf(std::uint32_t place, std::string_view folderPart) {
        // For "a/b" this makes "a" under -1 with key path "a", then "b" under that folder with key
        // path "a/b". A leading empty piece adds no slash to the key path, so "/a" and "a" are
        // different chains that share the key path "a".
        std::int32_t parent = -1;
        std::string keyPath;
        for (;;) {
            const auto slash = folderPart.find('/');
            const std::string_view name = folderPart.substr(0, slash);
            if (!keyPath.empty()) keyPath.push_back('/');
            keyPath.append(name);
            parent = folderOf(place, parent, name, keyPath);
            if (slash == std::string_view::npos) break;
            folderPart.remove_prefix(slash + 1);
        }
        return parent;
    }

    std::int32_t folderOf(std::uint32_t place, std::int32_t parent, std::string_view name, const std::string& keyPath) {
        // The letter ends the number and tells a place from a parent folder: "b" under folder 7 is
        // "7fb", while "b" at the root of place 7 is "7pb". A parent already implies its place, so
        // the place is not needed in the second form.
        std::string chainKey = std::to_string(parent < 0 ? place : static_cast<std::uint32_t>(parent));
        chainKey.push_back(parent < 0 ? 'p' : 'f');
        chainKey.append(name);
        auto [it, inserted] =
            chains_.try_emplace(std::move(chainKey), static_cast<std::int32_t>(index_.folders_.size()));
        if (!inserted) return it->second;
        CatalogSearchIndex::Folder folder;
        folder.parent = parent;
        folder.place = place;
        folder.key = keyOf(place, keyPath);
        folder.name = append(index_.names_, name);
        folder.folded = append(index_.folded_, unicode::folded(name));
        index_.folders_.push_back(folder);
        return it->second;
    }

    // Keys are numbered apart from chains because several chains can lead to one key; search
    // totals are kept per key, so such chains end up in one hit.
    std::uint32_t keyOf(std::uint32_t place, const std::string& keyPath) {
        std::string key = std::to_string(place);
        key.push_back('\0');
        key.append(keyPath);
        auto [it, inserted] = keys_.try_emplace(std::move(key), static_cast<std::uint32_t>(index_.keys_.size()));
        if (inserted) index_.keys_.push_back({place, keyPath});
        return it->second;
    }

    CatalogSearchIndex& index_;
    std::unordered_map<std::string, std::uint32_t> places_;
    std::unordered_map<std::string, std::int32_t> chains_;
    std::unordered_map<std::string, std::uint32_t> keys_;
    std::optional<std::uint32_t> lastPlaceIndex_;
    std::uint32_t lastPlace_ = 0;
    std::int32_t lastFolder_ = -1;
    std::string lastFolderPart_;
};

CatalogSearchIndex::Builder::Builder() : index_(std::make_shared<CatalogSearchIndex>()) {
    state_ = std::make_unique<State>(*index_);
}

CatalogSearchIndex::Builder::~Builder() = default;

void CatalogSearchIndex::Builder::add(ArchiveCatalogIndexRow& row) { state_->add(row); }

// Call once, after the last row: both the state and the index pointer are empty afterwards. The
// maps go first, so their memory is free before the shrinking makes its copies.
std::shared_ptr<const CatalogSearchIndex> CatalogSearchIndex::Builder::finish() {
    state_.reset();
    index_->rows_.shrink_to_fit();
    index_->folders_.shrink_to_fit();
    index_->names_.shrink_to_fit();
    index_->folded_.shrink_to_fit();
    return std::move(index_);
}

std::shared_ptr<const CatalogSearchIndex> CatalogSearchIndex::build(std::vector<ArchiveCatalogIndexRow> rows) {
    Builder builder;
    for (auto& row : rows) builder.add(row);
    rows = {};
    return builder.finish();
}

// Recurses to the root before writing, so names come out top-down. The depth of the recursion is
// the depth of the folder.
void CatalogSearchIndex::appendChain(std::string& out, std::int32_t folder) const {
    if (folder < 0) return;
    const Folder& f = folders_[static_cast<std::size_t>(folder)];
    if (f.parent >= 0) {
        appendChain(out, f.parent);
        out.push_back('/');
    }
    out.append(text(names_, f.name));
}

// Throws std::out_of_range for an index past the last row. The slash is added even after an empty
// folder name, which is how "/x" comes back intact.
std::string CatalogSearchIndex::relativePath(std::size_t index) const {
    const Row& row = rows_.at(index);
    std::string out;
    if (row.folder >= 0) {
        appendChain(out, row.folder);
        out.push_back('/');
    }
    out.append(text(names_, row.name));
    return out;
}

std::optional<std::vector<ArchiveCatalogSearchHit>> CatalogSearchIndex::search(std::string_view query,
                                                                               std::stop_token stop) const {
    const std::string q = unicode::folded(query);
    // An empty needle would be found in every name, so it is answered before the scan.
    if (q.empty()) return std::vector<ArchiveCatalogSearchHit>{};
    const auto contains = [&](Text t) { return text(folded_, t).find(q) != std::string_view::npos; };

    // Per folder chain: whether it matches, and whether it or a folder above it does.
    std::vector<char> matches(folders_.size(), 0), below(folders_.size(), 0);
    bool anyFolder = false;
    for (std::size_t i = 0; i < folders_.size(); ++i) {  // a parent always precedes its children
        matches[i] = contains(folders_[i].folded) ? 1 : 0;
        // Parents come first, so their flag is already final here. A zero means that neither this
        // folder nor one above it matches.
        below[i] = matches[i] || (folders_[i].parent >= 0 && below[static_cast<std::size_t>(folders_[i].parent)]);
        anyFolder = anyFolder || matches[i];
    }

    struct Aggregate {
        std::int64_t count = 0;
        std::int64_t bytes = 0;
        bool seen = false;
    };
    // Left empty when no folder matches; every `below` flag is then zero and the row loop never
    // indexes it.
    std::vector<Aggregate> aggregates(anyFolder ? keys_.size() : 0);
    std::vector<std::uint32_t> order;  // folder keys in first-seen order
    std::vector<std::size_t> fileRows;
    std::vector<std::int32_t> chain;  // one row's matching folders, deepest first (reused)
    constexpr std::size_t kStopCheckRows = 16384;

    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (r % kStopCheckRows == 0 && stop.stop_requested()) return std::nullopt;
        const Row& row = rows_[r];
        if (row.folder >= 0 && below[static_cast<std::size_t>(row.folder)]) {
            chain.clear();
            // The climb ends at the first folder whose `below` flag is zero, since nothing higher
            // can match.
            for (std::int32_t f = row.folder; f >= 0 && below[static_cast<std::size_t>(f)];
                 f = folders_[static_cast<std::size_t>(f)].parent)
                if (matches[static_cast<std::size_t>(f)]) chain.push_back(f);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {  // top-down: first-seen order
                // A row counts towards each matching folder above it: for "pho", a 10-byte
                // "photos/photo1/x.jpg" adds one file and 10 bytes to both "photos" and
                // "photos/photo1".
                Aggregate& a = aggregates[folders_[static_cast<std::size_t>(*it)].key];
                if (!a.seen) {
                    a.seen = true;
                    order.push_back(folders_[static_cast<std::size_t>(*it)].key);
                }
                a.count += 1;
                a.bytes += row.size;
            }
        }
        // Once the cap is reached, names are no longer compared, but the loop runs on because
        // folder totals need every row.
        if (fileRows.size() < kCatalogSearchHitCap && contains(row.folded)) fileRows.push_back(r);
    }
    if (stop.stop_requested()) return std::nullopt;

    // The folder's own name: the last piece of its path so far.
    std::vector<ArchiveCatalogSearchHit> hits, files;
    // The cap is applied in first-seen order, before sorting, so the kept folders are the first
    // met and not the first by name.
    for (std::size_t i = 0; i < order.size() && i < kCatalogSearchHitCap; ++i) {
        const FolderKey& key = keys_[order[i]];
        const Place& place = places_[key.place];
        const auto slash = key.path.rfind('/');
        std::string name = slash == std::string::npos ? key.path : key.path.substr(slash + 1);
        const Aggregate& a = aggregates[order[i]];
        hits.push_back({place.volumeUUID, place.rootPath, key.path, std::move(name), true, a.count, a.bytes});
    }
    for (std::size_t r : fileRows) {
        const Row& row = rows_[r];
        const Place& place = places_[row.place];
        files.push_back({place.volumeUUID, place.rootPath, relativePath(r), std::string(text(names_, row.name)), false,
                         1, row.size});
    }
    // Sorted apart and then joined, so folders stay ahead of files.
    sortCatalogSearchHitsByName(hits);
    sortCatalogSearchHitsByName(files);
    hits.insert(hits.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    return hits;
}

}  // namespace vandrel
