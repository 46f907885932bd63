#pragma once
// Small helpers of the view model: sort orders, the grouping of local-catalog search hits,
// dictionary builders, the keys of the local catalog browser, the recognition of a server
// that is not the company catalog and the stored archive track. They hold no state;
// groupCatalogSearchHits runs off the GUI thread, the rest anywhere.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/LocalArchiveRecords.h"
#include "model/MediaTrack.h"
#include "model/UpdateRecords.h"
#include "platform/KeyValueStore.h"
#include "support/Unicode.h"

namespace vandrel {

// ---- Keys of the local catalog browser ---------------------------------------------------
// A listing key joins volume UUID, root path and folder path with "|"; a roots loading key is
// "roots|" + volume UUID. Each part has "\" written as "\\" and "|" as "\|", so a root or
// folder path holding "|" comes back whole. The keys live in memory only.
std::string catalogListingKey(std::string_view volumeUUID, std::string_view rootPath, std::string_view folderPath);
std::string catalogRootsKey(std::string_view volumeUUID);
// A shared-tree key: volume UUID and the path in the shared tree, escaped alike.
std::string catalogSharedKey(std::string_view volumeUUID, std::string_view sharedPath);
struct CatalogListingKeyParts {
    std::string volumeUUID;
    std::string rootPath;
    std::string folderPath;
    bool operator==(const CatalogListingKeyParts&) const = default;
};
// The parts of a listing key; nullopt for a key with fewer than three parts. Parts after the
// third (which an escaped key never has) are joined back into the folder path with "|".
std::optional<CatalogListingKeyParts> splitCatalogListingKey(std::string_view key);

// ---- Sort orders (stable) ------------------------------------------------------------------
// Order 1, the disk replacement list: larger job count first; equal counts by title in
// code-point order of the composed (NFC) text, case-sensitive. Each entry's count and composed
// title are worked out once, before sorting.
template <class Summary, class Title, class Count>
void sortReplaceableVolumes(std::vector<std::pair<std::string, Summary>>& list, Title title, Count count) {
    using CountValue = std::decay_t<decltype(count(list.front().second))>;
    struct Keyed {
        CountValue count;
        std::u32string title;
        std::pair<std::string, Summary> entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(list.size());
    for (auto& entry : list) {
        const CountValue entryCount = count(entry.second);
        keyed.push_back({entryCount, unicode::toUtf32(unicode::nfc(title(entry.second))), std::move(entry)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.title < b.title;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) list[i] = std::move(keyed[i].entry);
}
// Order 2, local-catalog search hits: by name in the user's collation, ignoring case.
void sortCatalogSearchHitsByName(std::vector<ArchiveCatalogSearchHit>& hits);
// Order 3, (text, count) entries: larger count first, equal counts keep their order.
void sortByCountDescending(std::vector<std::pair<std::string, std::int64_t>>& entries);

// ---- Catalog search grouping ---------------------------------------------------------------
inline constexpr std::size_t kCatalogSearchHitCap = 200;
// Folder hits (matching folders with the files below them counted) followed by file hits,
// each capped at 200 and sorted by order 2 (CatalogSearchIndex over the rows). Matching: the query is a substring of the text,
// case and diacritics ignored; an empty query matches nothing.
std::vector<ArchiveCatalogSearchHit> groupCatalogSearchHits(const std::vector<ArchiveCatalogIndexRow>& rows,
                                                            std::string_view query);

// ---- Sets as published values ----------------------------------------------------------------
// A copy of `set` with `key` added or taken out.
template <class Set>
Set withKey(Set set, const typename Set::key_type& key) {
    set.insert(key);
    return set;
}
template <class Set>
Set withoutKey(Set set, const typename Set::key_type& key) {
    set.erase(key);
    return set;
}

// ---- Dictionary builders -------------------------------------------------------------------
// The later profile of a track wins.
std::map<MediaTrack, DestinationProfile> destinationProfilesByTrack(const std::vector<DestinationProfile>& profiles);
// The later pair of a volume wins.
std::map<std::string, std::string> stickerNumbersByVolume(
    const std::vector<std::pair<std::string, std::string>>& pairs);

// ---- Errors and stored values --------------------------------------------------------------
// True for a JSON decoding error (JsonError, nlohmann's parse and type errors) and for an
// error whose text, lower-cased, holds "неверный формат", "couldn’t be read", "couldn't be
// read", "404" or "not found".
bool isNonCatalogServerError(const std::exception& error);
// The error's text as the model shows it: what() of a std::exception, else "Неизвестная ошибка".
std::string errorDescription(const std::exception_ptr& error);
// errorDescription + " [" + domain + " " + code + "]": the domain and code of errorDomainAndCode
// (engine/ErrorDomainAndCode.h), else "Vandrel" 0.
std::string errorDescriptionWithCode(const std::exception_ptr& error);
// The result line of a folder rename plan applied: none (the call failed) gives "Переименовать
// не удалось. Проверьте, что диск подключён."; else the renamed count line (when any), the
// first 5 problem lines and "…и ещё " + the rest, joined by "\n", or "Переименовывать нечего.".
std::string diskFolderRenameResultText(const std::optional<std::pair<std::int64_t, std::vector<std::string>>>& result);
// "photo" gives photo; any other text, or none, video.
MediaTrack storedSelectedArchiveTrack(const platform::KeyValueStore& defaults);

}  // namespace vandrel
