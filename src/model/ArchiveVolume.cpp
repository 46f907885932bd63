/*
 * Reads the free text on a disk's sticker into a number, a suffix and content words, builds titles
 * and labels from them, and compares folder copies and catalog entries by name or by counts.
 * Sticker text passes through splitLeadingNumber; twoDigitStickerNumber and stickerNumberSuffix
 * each take one half, and the titles, content sets, labels and the catalog copy search build on
 * those two. Names that must match regardless of spelling details pass through lowerKey. Nothing
 * is stored between calls, but the mounted volumes can change a binding's title and the user's
 * locale the order of crossDiskDuplicates. The rest turns records into JSON and back.
 */
#include "model/ArchiveVolume.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "model/TextHelpers.h"
#include "platform/MountRoots.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

struct LeadingNumber {
    std::string digits;  // the leading run of number characters (may be empty)
    std::string rest;    // what follows it
};

// Works on whole user-perceived characters, so a digit carrying a combining mark is judged as one
// unit. The split ends at the first non-number character: "12 photo 3" gives "12" and " photo 3".
// The digits are only text; callers that need a value go on to asciiInteger.
LeadingNumber splitLeadingNumber(std::string_view trimmedText) {
    const std::vector<std::string> chars = text::graphemes(trimmedText);
    LeadingNumber out;
    std::size_t i = 0;
    for (; i < chars.size() && text::isNumberCharacter(chars[i]); ++i) out.digits += chars[i];
    for (; i < chars.size(); ++i) out.rest += chars[i];
    return out;
}

// A run of ASCII digits that fits a signed 64-bit integer.
std::optional<std::int64_t> asciiInteger(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    // from_chars would accept a leading minus sign, so this check is what limits the input to
    // plain digits.
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A run above 9223372036854775807 reports an error here and yields nothing instead of a
    // cut-off number.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The width of 2 is a minimum, so 7 gives "07" and 123 stays "123". The buffer has room for any
// 64-bit value.
std::string twoDigits(std::int64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02" PRId64, value);
    return buffer;
}

// Composition comes last because lowercasing can itself leave decomposed sequences. An accented
// letter written as one scalar or as a letter plus a combining accent ends as the same key.
std::string lowerKey(std::string_view name) { return unicode::nfc(unicode::lowercased(name)); }

// The disk's name from a destination folder: the volume folder of a path on a mounted
// volume; otherwise the third path component, the leading "/" counting as one.
std::optional<std::string> volumeNameFromRootPath(std::string_view rootPath) {
    // A mounted volume is asked for first, so the answer for the same path can differ once the
    // disk is unmounted and the component rule below takes over.
    if (const auto volume = platform::volumeOfPath(rootPath)) return volume->volumeName;
    std::vector<std::string> components;
    // Keeping the root as a component fixes the index used below: "/mnt/ArchiveA/RAW" becomes "/",
    // "mnt", "ArchiveA", "RAW", and index 2 is "ArchiveA". A path such as "/mnt" is too short and
    // gives nothing.
    if (!rootPath.empty() && rootPath.front() == '/') components.emplace_back("/");
    for (auto& piece : text::splitNonEmpty(rootPath, '/')) components.push_back(std::move(piece));
    if (components.size() > 2) return components[2];
    return std::nullopt;
}

}  // namespace

// ---- Disk contents and sticker texts -------------------------------------------------------

std::string_view rawValue(DiskContent content) {
    // Without a default branch a compiler can warn when a new enumerator has no name here. The
    // return after the switch serves only values outside the cases.
    switch (content) {
        case DiskContent::photo: return "photo";
        case DiskContent::video: return "video";
        case DiskContent::finals: return "finals";
    }
    return "photo";
}

std::optional<DiskContent> diskContentFromRaw(std::string_view raw) {
    // Searches through rawValue, so both directions share one set of names; the comparison is
    // exact, and "Photo" gives nothing.
    for (DiskContent c : kAllDiskContents)
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

// Going through an integer drops extra leading zeros: " 007 photo" is trimmed, split into "007",
// read as 7 and printed as "07". Number characters other than ASCII digits give nothing.
std::optional<std::string> twoDigitStickerNumber(const std::optional<std::string>& sticker) {
    if (!sticker) return std::nullopt;
    const LeadingNumber number = splitLeadingNumber(unicode::trimmed(*sticker));
    const auto value = asciiInteger(number.digits);
    if (!value) return std::nullopt;
    return twoDigits(*value);
}

// No space is needed between number and words: "7photo" and "7 photo" both give "photo", while "7"
// alone gives nothing.
std::optional<std::string> stickerNumberSuffix(const std::optional<std::string>& sticker) {
    if (!sticker) return std::nullopt;
    const LeadingNumber number = splitLeadingNumber(unicode::trimmed(*sticker));
    std::string suffix = unicode::trimmed(number.rest);
    if (suffix.empty()) return std::nullopt;
    return suffix;
}

std::optional<std::string> normalizedStickerNumber(const std::optional<std::string>& number,
                                                   const std::optional<std::string>& suffix) {
    const std::string first = unicode::trimmed(number.value_or(std::string()));
    const std::string second = unicode::trimmed(suffix.value_or(std::string()));
    std::string numberPart = first;
    // A readable leading number replaces the whole number text, so "7" becomes "07" and "7a" also
    // becomes "07". Text without one is kept trimmed, so "A3" stays "A3".
    if (const auto value = asciiInteger(splitLeadingNumber(first).digits)) numberPart = twoDigits(*value);
    std::vector<std::string> parts;
    if (!numberPart.empty()) parts.push_back(numberPart);
    if (!second.empty()) parts.push_back(second);
    if (parts.empty()) return std::nullopt;
    return text::join(parts, " ");
}

std::string volumeDisplayTitle(const std::optional<std::string>& sticker, std::string_view name) {
    // Three arguments select the overload for split parts, so this is not a recursion. A sticker
    // without a number has its whole text as the suffix and still appears in the title.
    return volumeDisplayTitle(twoDigitStickerNumber(sticker), stickerNumberSuffix(sticker), name);
}

std::string volumeDisplayTitle(const std::optional<std::string>& number, const std::optional<std::string>& suffix,
                               std::string_view name) {
    const std::string_view noPart;
    std::string title;
    // The views point into the arguments, which outlive the loop. An absent part becomes an empty
    // view and is skipped together with its separator, so the title has no leading or doubled " ·
    // ".
    for (const std::string_view piece :
         {number ? std::string_view(*number) : noPart, suffix ? std::string_view(*suffix) : noPart, name}) {
        if (piece.empty()) continue;
        if (!title.empty()) title += " · ";
        title += piece;
    }
    return title;
}

std::vector<std::string> stickerWords(std::string_view value) {
    std::vector<std::string> words;
    std::u32string current;
    for (char32_t cp : unicode::toUtf32(value)) {
        // Only these six scalars separate words; a tab, for example, stays inside its word.
        // "photo+video / ready" gives "photo", "video" and "ready", since a word is stored only
        // when it is not empty.
        if (cp == U'+' || cp == U'-' || cp == U'/' || cp == U',' || cp == U'\u00B7' || cp == U' ') {
            if (!current.empty()) words.push_back(unicode::fromUtf32(current));
            current.clear();
        } else {
            current.push_back(cp);
        }
    }
    // The last word has no separator after it and would be lost without this step.
    if (!current.empty()) words.push_back(unicode::fromUtf32(current));
    return words;
}

std::set<DiskContent> diskContents(const std::optional<std::string>& sticker) {
    std::set<DiskContent> contents;
    const auto suffix = stickerNumberSuffix(sticker);
    // An empty set means that the sticker names no known content, not that the disk is empty;
    // firstCatalogProjectCopy relies on this reading.
    if (!suffix) return contents;
    for (const auto& word : stickerWords(lowerKey(*suffix))) {
        // The long English words match by prefix, so "photos" counts. Short forms and the Russian
        // words must match whole, so that "phone" is not taken for "ph". The tests are independent
        // and unknown words add nothing.
        if (text::startsWith(word, "photo") || word == unicode::nfc("фото") || word == "ph")
            contents.insert(DiskContent::photo);
        if (text::startsWith(word, "video") || word == unicode::nfc("видео") || word == "vid")
            contents.insert(DiskContent::video);
        if (text::startsWith(word, "final") || word == "ready") contents.insert(DiskContent::finals);
    }
    return contents;
}

std::optional<std::string> diskContentsLabel(const std::set<DiskContent>& contents) {
    std::vector<std::string> parts;
    // Walking the fixed list rather than the set ties the order of the label to kAllDiskContents.
    for (DiskContent c : kAllDiskContents)
        if (contents.count(c) != 0) parts.emplace_back(rawValue(c));
    if (parts.empty()) return std::nullopt;
    return text::join(parts, "+");
}

std::optional<std::string> stickerLabel(const std::optional<std::string>& sticker) {
    const auto number = twoDigitStickerNumber(sticker);
    if (!number) return std::nullopt;
    const std::set<DiskContent> contents = diskContents(sticker);
    const bool photo = contents.count(DiskContent::photo) != 0;
    const bool video = contents.count(DiskContent::video) != 0;
    // Finals have no word of their own: "7 photo+finals" gives "QK 07 PHOTO", and "7 finals" gives
    // nothing.
    const char* word = photo && video ? "PHVID" : photo ? "PHOTO" : video ? "VIDEO" : nullptr;
    if (word == nullptr) return std::nullopt;
    return "QK " + *number + " " + word;
}

// ---- Records ------------------------------------------------------------------------------

std::string ProjectArchiveLocation::identity() const {
    // The sticker and the display name stay out of the identity, so relabelling a disk does not
    // turn its record into a different one.
    return projectID + "|" + std::string(rawValue(mediaTrack)) + "|" + volumeUUID;
}

std::string QueueVolumeBinding::identity() const {
    // The root path is included, so two destination folders on one disk are two bindings even for
    // the same track.
    return std::string(rawValue(mediaTrack)) + "|" + volumeUUID + "|" + rootPath;
}

std::string QueueVolumeBinding::displayTitle() const {
    std::string name;
    // An empty display name counts as absent and falls through to the path.
    if (volumeDisplayName && !volumeDisplayName->empty()) {
        name = *volumeDisplayName;
    } else if (auto fromPath = volumeNameFromRootPath(rootPath)) {
        name = std::move(*fromPath);
    } else {
        name = volumeUUID;
    }
    return volumeDisplayTitle(stickerNumber, name);
}

std::string_view rawValue(LocalArchiveScanProgress::Phase phase) {
    using P = LocalArchiveScanProgress::Phase;
    switch (phase) {
        case P::indexing: return "indexing";
        case P::hashing: return "hashing";
        case P::contentIndexing: return "contentIndexing";
        case P::repairingQueue: return "repairingQueue";
        case P::completed: return "completed";
    }
    return "indexing";
}

std::optional<LocalArchiveScanProgress::Phase> scanPhaseFromRaw(std::string_view raw) {
    using P = LocalArchiveScanProgress::Phase;
    // This list has to grow together with the enum and the switch in rawValue; a phase left out
    // here can be written but not read back.
    for (P p : {P::indexing, P::hashing, P::contentIndexing, P::repairingQueue, P::completed})
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

void to_json(json& j, const LocalArchiveReconciliationSummary& v) {
    // Starting from a new object discards whatever the caller's value held. The keys below must
    // stay the same as those in from_json, which requires all of them.
    j = json::object();
    j["volumeUUID"] = v.volumeUUID;
    j["rootPath"] = v.rootPath;
    j["scannedFiles"] = v.scannedFiles;
    j["scannedBytes"] = v.scannedBytes;
    j["cloudCandidates"] = v.cloudCandidates;
    j["hashedLocalFiles"] = v.hashedLocalFiles;
    j["matchedCloudFiles"] = v.matchedCloudFiles;
    j["matchedBytes"] = v.matchedBytes;
    j["exactExpectedPathMatches"] = v.exactExpectedPathMatches;
    j["elsewhereOnVolumeMatches"] = v.elsewhereOnVolumeMatches;
    j["remainingCloudFiles"] = v.remainingCloudFiles;
    j["duplicateDownloadPrevented"] = v.duplicateDownloadPrevented;
    j["probableMatches"] = v.probableMatches;
    j["probableBytes"] = v.probableBytes;
    j["hashingSkipped"] = v.hashingSkipped;
}

void from_json(const json& j, LocalArchiveReconciliationSummary& v) {
    if (!j.is_object()) throw JsonError("reconciliation summary: expected an object");
    // Fields are collected in a local record and moved over at the end, so an exception at any key
    // leaves the caller's record unchanged.
    LocalArchiveReconciliationSummary out;
    out.volumeUUID = jsonutil::requireString(j, "volumeUUID");
    out.rootPath = jsonutil::requireString(j, "rootPath");
    out.scannedFiles = jsonutil::requireInt(j, "scannedFiles");
    out.scannedBytes = jsonutil::requireInt(j, "scannedBytes");
    out.cloudCandidates = jsonutil::requireInt(j, "cloudCandidates");
    out.hashedLocalFiles = jsonutil::requireInt(j, "hashedLocalFiles");
    out.matchedCloudFiles = jsonutil::requireInt(j, "matchedCloudFiles");
    out.matchedBytes = jsonutil::requireInt(j, "matchedBytes");
    out.exactExpectedPathMatches = jsonutil::requireInt(j, "exactExpectedPathMatches");
    out.elsewhereOnVolumeMatches = jsonutil::requireInt(j, "elsewhereOnVolumeMatches");
    out.remainingCloudFiles = jsonutil::requireInt(j, "remainingCloudFiles");
    out.duplicateDownloadPrevented = jsonutil::requireBool(j, "duplicateDownloadPrevented");
    out.probableMatches = jsonutil::requireInt(j, "probableMatches");
    out.probableBytes = jsonutil::requireInt(j, "probableBytes");
    out.hashingSkipped = jsonutil::requireBool(j, "hashingSkipped");
    v = std::move(out);
}

std::string DuplicateFolderGroup::identity() const { return unicode::lowercased(name); }

bool DuplicateFolderGroup::canKeepOnly(std::string_view path) const {
    // An unknown path is refused first; otherwise a group with no copies would pass the loop below
    // unchecked and return true.
    const bool isCopy = std::any_of(copies.begin(), copies.end(), [&](const auto& c) { return c.path == path; });
    if (!isCopy) return false;
    for (const auto& other : copies) {
        if (other.path == path) continue;
        // A copy with no files, or with even one file lacking a hash, cannot be proved to be held
        // elsewhere, so it blocks the answer.
        if (other.fileCount <= 0 || other.hashedFiles != other.fileCount) return false;
        // Coverage by the kept copy alone decides. With 10 files, coveredByOthers at 10 but only 9
        // under `path`, the tenth exists just in a copy that would go, so the answer is false. A
        // missing entry refuses too.
        const auto held = other.coveredByCopy.find(std::string(path));
        if (held == other.coveredByCopy.end() || held->second != other.fileCount) return false;
    }
    return true;
}

std::string CrossDiskDuplicate::identity() const { return unicode::lowercased(name); }

// Groups projects by a trimmed, case-insensitive key across volumes. If disk A lists "Wedding" and
// "wedding " and disk B lists "WEDDING", the result is one entry named "Wedding" with the titles
// of A and B.
std::vector<CrossDiskDuplicate> crossDiskDuplicates(const std::vector<SharedCatalogVolume>& volumes,
                                                    const std::unordered_set<std::string>& excludedVolumeUUIDs) {
    struct Found {
        std::string name;
        std::vector<std::string> titles;
    };
    std::map<std::string, Found> byKey;
    // The map sorts by key, so the order of first appearance is kept separately; the stable sort
    // at the end preserves it among names that compare equal.
    std::vector<std::string> keyOrder;
    for (const auto& volume : volumes) {
        if (volume.retired || excludedVolumeUUIDs.count(volume.volumeUUID) != 0) continue;
        const std::string title = volumeDisplayTitle(volume.stickerNumber, volume.displayName);
        // Starts empty for each volume, so a name listed twice on one disk adds one title. Without
        // it a single disk would pass the test for two titles below.
        std::vector<std::string> seenOnVolume;
        for (const auto& project : volume.projects) {
            const std::string key = lowerKey(text::trimmedSpacesAndTabs(project.name));
            if (key.empty()) continue;
            if (std::find(seenOnVolume.begin(), seenOnVolume.end(), key) != seenOnVolume.end()) continue;
            seenOnVolume.push_back(key);
            // The first spelling met becomes the displayed name; later volumes only add their
            // titles to the existing entry.
            auto [it, inserted] = byKey.try_emplace(key, Found{project.name, {}});
            if (inserted) keyOrder.push_back(key);
            it->second.titles.push_back(title);
        }
    }
    std::vector<CrossDiskDuplicate> out;
    for (const auto& key : keyOrder) {
        Found& found = byKey.at(key);
        if (found.titles.size() < 2) continue;
        // Titles are compared as plain text, not by number: "07 · A" comes before "10 · B", but
        // "123 · C" comes before "20 · D".
        std::stable_sort(found.titles.begin(), found.titles.end(),
                         [](const std::string& a, const std::string& b) { return unicode::nfc(a) < unicode::nfc(b); });
        out.push_back(CrossDiskDuplicate{found.name, found.titles});
    }
    std::stable_sort(out.begin(), out.end(), [](const CrossDiskDuplicate& a, const CrossDiskDuplicate& b) {
        return text::compareIgnoringCaseLocalized(a.name, b.name) < 0;
    });
    return out;
}

std::optional<CatalogCoverage::Entry> firstCatalogProjectCopy(const std::vector<CatalogCoverage::Entry>& entries,
                                                              MediaTrack track, std::int64_t localFileCount,
                                                              std::int64_t localByteCount) {
    // With a local count of zero, an entry listing no files could pass the comparison below and be
    // reported as a copy.
    if (localFileCount <= 0) return std::nullopt;
    const DiskContent wanted = track == MediaTrack::photo ? DiskContent::photo : DiskContent::video;
    for (const auto& entry : entries) {
        const std::set<DiskContent> contents = diskContents(entry.sticker);
        // A sticker naming no content stays a candidate, while one naming only other content is
        // passed over; a disk marked just "finals" therefore matches neither track.
        if (!contents.empty() && contents.count(wanted) == 0) continue;
        // Both counts must reach the local ones, and the order of entries decides. For 120 local
        // files an entry with 100 is skipped and the next with 120 files and enough bytes is
        // returned. Only counts are compared, not file contents.
        if (entry.files >= localFileCount && entry.bytes >= localByteCount) return entry;
    }
    return std::nullopt;
}

void to_json(json& j, const ArchiveVolumeSnapshot& value) {
    j = json::object();
    j["volumeUUID"] = value.volumeUUID;
    j["displayName"] = value.displayName;
    jsonutil::putOptional(j, "stickerNumber", value.stickerNumber);
    j["mountPath"] = value.mountPath;
    j["filesystem"] = value.filesystem;
    j["roots"] = value.roots;
    j["presentFiles"] = value.presentFiles;
    j["presentBytes"] = value.presentBytes;
    j["matchedCloudFiles"] = value.matchedCloudFiles;
    jsonutil::putOptionalDate2001(j, "lastScanCompletedAt", value.lastScanCompletedAt);
}

void to_json(json& j, const ProjectArchiveLocation& value) {
    j = json::object();
    j["projectID"] = value.projectID;
    j["mediaTrack"] = value.mediaTrack;
    j["volumeUUID"] = value.volumeUUID;
    j["volumeDisplayName"] = value.volumeDisplayName;
    jsonutil::putOptional(j, "stickerNumber", value.stickerNumber);
    j["verifiedFiles"] = value.verifiedFiles;
    j["verifiedBytes"] = value.verifiedBytes;
    jsonutil::putOptionalDate2001(j, "verifiedAt", value.verifiedAt);
}

void to_json(json& j, const QueueVolumeBinding& value) {
    j = json::object();
    j["mediaTrack"] = value.mediaTrack;
    j["volumeUUID"] = value.volumeUUID;
    j["rootPath"] = value.rootPath;
    jsonutil::putOptional(j, "volumeDisplayName", value.volumeDisplayName);
    jsonutil::putOptional(j, "stickerNumber", value.stickerNumber);
    j["totalJobs"] = value.totalJobs;
    j["notStartedJobs"] = value.notStartedJobs;
    j["waitingJobs"] = value.waitingJobs;
}

void to_json(json& j, const LocalArchiveScanProgress& value) {
    j = json::object();
    // Written by name, so scanPhaseFromRaw can read the value back and reordering the enum does
    // not change the JSON.
    j["phase"] = rawValue(value.phase);
    j["currentPath"] = value.currentPath;
    j["discoveredFiles"] = value.discoveredFiles;
    j["discoveredBytes"] = value.discoveredBytes;
    j["hashedFiles"] = value.hashedFiles;
    j["matchedCloudFiles"] = value.matchedCloudFiles;
    j["processedCloudFiles"] = value.processedCloudFiles;
    j["totalCloudFiles"] = value.totalCloudFiles;
    j["contentIndexedFiles"] = value.contentIndexedFiles;
    j["contentIndexTotal"] = value.contentIndexTotal;
}

void to_json(json& j, const LocalArchiveRevalidationSummary& value) {
    j = json::object();
    j["checkedFiles"] = value.checkedFiles;
    j["missingFiles"] = value.missingFiles;
    j["changedFiles"] = value.changedFiles;
    j["offlineVolumeFiles"] = value.offlineVolumeFiles;
    j["withheldFiles"] = value.withheldFiles;
    j["withheldVolumeUUIDs"] = value.withheldVolumeUUIDs;
}

void to_json(json& j, const ProjectRename& value) {
    j = json::object();
    j["oldName"] = value.oldName;
    j["newName"] = value.newName;
    j["movedFiles"] = value.movedFiles;
    j["detectedAt"] = value.detectedAt;
    j["folderOnDisk"] = value.folderOnDisk;
}

void to_json(json& j, const DiskFolderRenameStep& value) {
    j = json::object();
    j["volumeUUID"] = value.volumeUUID;
    j["volumeName"] = value.volumeName;
    j["fromPath"] = value.fromPath;
    j["toPath"] = value.toPath;
    j["files"] = value.files;
    j["totalBytes"] = value.totalBytes;
    j["projectIDs"] = value.projectIDs;
}

// The disk's volumeUUID is not among the keys, so copies from two disks under the same path carry
// the same "path" here.
void to_json(json& j, const DuplicateFolderCopy& value) {
    j = json::object();
    j["path"] = value.path;
    j["fileCount"] = value.fileCount;
    j["totalBytes"] = value.totalBytes;
    j["hashedFiles"] = value.hashedFiles;
    j["coveredByOthers"] = value.coveredByOthers;
    j["coveredByCopy"] = value.coveredByCopy;
}

void to_json(json& j, const DuplicateFolderGroup& value) {
    j = json::object();
    j["name"] = value.name;
    j["copies"] = value.copies;
}

}  // namespace vandrel

std::size_t std::hash<vandrel::DiskContent>::operator()(vandrel::DiskContent value) const noexcept {
    // Hashing the name makes the result depend on rawValue; two enumerators sharing a name would
    // still be valid but would collide.
    return std::hash<std::string_view>{}(vandrel::rawValue(value));
}

// Mixes the same fields that the defaulted equality compares, in the same order, so equal values
// hash alike. A field added to the struct may be left out here without breaking that rule, but one
// ignored by equality must not be added.
std::size_t std::hash<vandrel::CrossDiskDuplicate>::operator()(const vandrel::CrossDiskDuplicate& value) const noexcept {
    std::size_t seed = 0;
    vandrel::text::hashCombine(seed, value.name);
    vandrel::text::hashCombine(seed, value.volumeNames.size());
    for (const auto& title : value.volumeNames) vandrel::text::hashCombine(seed, title);
    return seed;
}
