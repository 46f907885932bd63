/*
 * Gives the view model small functions that hold no state between calls. One group joins catalog
 * locations into string keys and splits them again; it relies on both directions using the same
 * escaping of the bar. Others order or group search hits and turn lists into maps, where a later
 * entry replaces an earlier one with the same key. The rest turn a caught exception into text or a
 * yes/no answer, and read the stored track choice.
 */
#include "app_model/AppModelHelpers.h"

#include "app_model/CatalogSearchIndex.h"
#include "engine/ErrorDomainAndCode.h"
#include "support/Json.h"

namespace vandrel {

namespace {
void appendEscaped(std::string& out, std::string_view part) {
    for (char c : part) {
        if (c == '\\' || c == '|') out.push_back('\\');
        out.push_back(c);
    }
}

// Splits at every unescaped "|", undoing the escapes.
std::vector<std::string> splitEscaped(std::string_view key) {
    // Starts with one empty part, so an empty key gives one part and not none, and neighbouring
    // bars give empty parts.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        // A backslash at the very end has nothing to escape and falls through to be kept as an
        // ordinary character.
        if (c == '\\' && i + 1 < key.size()) {
            parts.back().push_back(key[++i]);
        } else if (c == '|') {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    return parts;
}

}  // namespace

// Volume V, root /r and folder a|b give V|/r|a\|b, which splitCatalogListingKey takes apart into
// the same three values.
std::string catalogListingKey(std::string_view volumeUUID, std::string_view rootPath, std::string_view folderPath) {
    std::string key;
    appendEscaped(key, volumeUUID);
    key.push_back('|');
    appendEscaped(key, rootPath);
    key.push_back('|');
    appendEscaped(key, folderPath);
    return key;
}

std::string catalogRootsKey(std::string_view volumeUUID) { return "roots|" + std::string(volumeUUID); }

// Holds two parts where a listing key has three, so splitCatalogListingKey answers nullopt for it.
std::string catalogSharedKey(std::string_view volumeUUID, std::string_view sharedPath) {
    std::string key;
    appendEscaped(key, volumeUUID);
    key.push_back('|');
    appendEscaped(key, sharedPath);
    return key;
}

std::optional<CatalogListingKeyParts> splitCatalogListingKey(std::string_view key) {
    auto parts = splitEscaped(key);
    if (parts.size() < 3) return std::nullopt;
    CatalogListingKeyParts out{std::move(parts[0]), std::move(parts[1]), std::move(parts[2])};
    // Keys from catalogListingKey split into exactly three parts. Unescaped bars beyond that are
    // put back into the folder path, so V|/r|a|b yields the folder a|b.
    for (std::size_t i = 3; i < parts.size(); ++i) out.folderPath += "|" + parts[i];
    return out;
}

// Names that differ only in case compare equal at this strength and keep their incoming order. The
// locale is read once, so the whole sort uses one ordering.
void sortCatalogSearchHitsByName(std::vector<ArchiveCatalogSearchHit>& hits) {
    const std::string locale = unicode::userCollationLocale();
    std::stable_sort(hits.begin(), hits.end(), [&](const auto& a, const auto& b) {
        return unicode::collate(a.name, b.name, locale.c_str(), unicode::CollationStrength::secondary) < 0;
    });
}

// Equal counts keep their order: a 2, b 5, c 2 becomes b, a, c.
void sortByCountDescending(std::vector<std::pair<std::string, std::int64_t>>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
}

// Builds a whole index for this one query, so the cost grows with the rows on each call.
std::vector<ArchiveCatalogSearchHit> groupCatalogSearchHits(const std::vector<ArchiveCatalogIndexRow>& rows,
                                                            std::string_view query) {
    return *CatalogSearchIndex::build(rows)->search(query);
}

std::map<MediaTrack, DestinationProfile> destinationProfilesByTrack(const std::vector<DestinationProfile>& profiles) {
    std::map<MediaTrack, DestinationProfile> out;
    for (const auto& profile : profiles) out.insert_or_assign(profile.mediaTrack, profile);
    return out;
}

std::map<std::string, std::string> stickerNumbersByVolume(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::map<std::string, std::string> out;
    for (const auto& [uuid, sticker] : pairs) out.insert_or_assign(uuid, sticker);
    return out;
}

// The pointer must not be null, because rethrowing a null one is undefined; callers fill it inside
// a catch block.
std::string errorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Неизвестная ошибка";
    }
}

// Known parse error types are accepted first, then the message text decides. New needles must be
// lower case, since the text is lowercased before the search.
bool isNonCatalogServerError(const std::exception& error) {
    if (dynamic_cast<const JsonError*>(&error) || dynamic_cast<const json::exception*>(&error)) return true;
    const std::string text = unicode::lowercased(error.what());
    for (std::string_view needle :
         {"неверный формат", "couldn\u2019t be read", "couldn't be read", "404", "not found"})
        if (text.find(needle) != std::string::npos) return true;
    return false;
}

// Only the exact value "photo" selects photo; a missing or different value gives video.
MediaTrack storedSelectedArchiveTrack(const platform::KeyValueStore& defaults) {
    return defaults.string("selectedArchiveTrack") == std::optional<std::string>("photo") ? MediaTrack::photo
                                                                                         : MediaTrack::video;
}

std::string errorDescriptionWithCode(const std::exception_ptr& error) {
    // Errors without a domain and code of their own get a fallback, so "timeout" reads "timeout
    // [Vandrel 0]".
    const ErrorDomainAndCode form = errorDomainAndCode(error).value_or(ErrorDomainAndCode{"Vandrel", 0});
    return errorDescription(error) + " [" + form.domain + " " + std::to_string(form.code) + "]";
}

}  // namespace vandrel
