/*
 * Holds the rules for a user's choice of source folders: editing it, asking how a folder stands,
 * fingerprinting it, and reading and writing its stored form. Selected and excluded folders are
 * lists of references; edits change these lists, and normalizeFolders rebuilds selectedFolderPaths
 * from the selected ones, so the references lead and the paths follow. Folders are matched by id
 * or by path key (normalizeDropboxPath, compared canonically), and inherited states come from the
 * nearest selected and excluded ancestors. A configuration that holds paths alone must get legacy
 * references before normalizeFolders runs, or the paths would be lost; from_json and
 * migrateLegacySelectedPaths both keep this order.
 */
#include "model/SourceConfiguration.h"
#include "model/SourceFolderStates.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "model/TextHelpers.h"
#include "support/Codec.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// Canonical equivalence for identifiers and path keys.
bool sameText(std::string_view a, std::string_view b) { return unicode::canonicallyEqual(a, b); }

// `path` equals `folder` or lies below it (both already path keys, compared in NFC).
bool keyIsAtOrBelow(const std::string& pathNfc, const std::string& folderNfc) {
    // The added "/" keeps siblings apart: "/a/b/c" is below "/a/b", while "/a/bc" is not.
    return pathNfc == folderNfc || text::startsWith(pathNfc, folderNfc + "/");
}

template <class Folder>
SourceFolderReference referenceFrom(const Folder& folder) {
    return SourceFolderReference{folder.id, folder.name, folder.pathDisplay, normalizeDropboxPath(folder.pathLower)};
}

// The deepest of `items` (each with its NFC path `key` and its graphemes' `length`) at or
// above `key`, the first of equal depth; null when none is.
template <class Keyed>
const Keyed* deepestAtOrAbove(const std::vector<Keyed>& items, const std::string& key) {
    // The matches are ancestors of one key, or that key itself, so the longest is also the
    // deepest: for "/a/b/c", "/a/b" (4) beats "/a" (2). The root has the empty key and length 0,
    // so as a first match it is accepted by the null test and not by its length. The result points
    // into items and is valid as long as they are.
    const Keyed* best = nullptr;
    for (const auto& item : items) {
        if (!(item.key.empty() || keyIsAtOrBelow(key, item.key))) continue;
        if (best == nullptr || item.length > best->length) best = &item;
    }
    return best;
}

struct KeyedPath {
    std::string key;
    std::size_t length = 0;
};

KeyedPath keyedPath(std::string_view pathLower) {
    std::string key = unicode::nfc(normalizeDropboxPath(pathLower));
    const std::size_t length = unicode::graphemeCount(key);
    return {std::move(key), length};
}

std::optional<SourceFolderReference> nearestFolder(const std::vector<SourceFolderReference>& folders,
                                                   std::string_view path) {
    // Holds one entry per folder in the same order; the pointer difference below relies on this to
    // get from the best key back to its folder.
    std::vector<KeyedPath> keyed;
    for (const auto& folder : folders) keyed.push_back(keyedPath(folder.pathLower));
    const KeyedPath* best = deepestAtOrAbove(keyed, unicode::nfc(normalizeDropboxPath(path)));
    if (best == nullptr) return std::nullopt;
    return folders[std::size_t(best - keyed.data())];
}

void putStringList(json& j, const char* key, const std::vector<std::string>& list) { j[key] = list; }

// Absent or null gives nullopt; anything but an array of texts fails the read.
std::optional<std::vector<std::string>> optionalStringList(const json& j, const char* key) {
    // An empty array comes back as an empty list, not as nullopt, so a caller's value_or default
    // applies to a missing or null key and not to a list that was stored empty.
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_array()) throw JsonError(std::string("\"") + key + "\": expected an array of strings");
    std::vector<std::string> out;
    out.reserve(it->size());
    for (const auto& element : *it) {
        if (!element.is_string()) throw JsonError(std::string("\"") + key + "\": expected an array of strings");
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<std::vector<SourceFolderReference>> optionalReferenceList(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_array()) throw JsonError(std::string("\"") + key + "\": expected an array of folders");
    std::vector<SourceFolderReference> out;
    out.reserve(it->size());
    for (const auto& element : *it) out.push_back(element.get<SourceFolderReference>());
    return out;
}

// Sorted ascending by the scalar values of the canonically composed texts.
void sortCanonically(std::vector<std::string>& list) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(list.size());
    // Sorting uses the composed form, but the original spelling is what stays in the list.
    // std::move is a mere cast here: value is emptied inside emplace_back, after its NFC form has
    // been made.
    for (auto& value : list) keyed.emplace_back(unicode::nfc(value), std::move(value));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    list.clear();
    for (auto& entry : keyed) list.push_back(std::move(entry.second));
}

template <class Folder>
void folderToJson(json& j, const Folder& value) {
    j = json::object();
    j["id"] = value.id;
    j["name"] = value.name;
    j["pathDisplay"] = value.pathDisplay;
    j["pathLower"] = value.pathLower;
}

// Reads into a local folder and assigns it last, so a missing key throws with value unchanged.
template <class Folder>
void folderFromJson(const json& j, Folder& value) {
    if (!j.is_object()) throw JsonError("folder: expected an object");
    Folder out;
    out.id = jsonutil::requireString(j, "id");
    out.name = jsonutil::requireString(j, "name");
    out.pathDisplay = jsonutil::requireString(j, "pathDisplay");
    out.pathLower = jsonutil::requireString(j, "pathLower");
    value = std::move(out);
}

}  // namespace

void to_json(json& j, const DropboxSourceFolder& value) { folderToJson(j, value); }
void from_json(const json& j, DropboxSourceFolder& value) { folderFromJson(j, value); }
void to_json(json& j, const SourceFolderReference& value) { folderToJson(j, value); }
void from_json(const json& j, SourceFolderReference& value) { folderFromJson(j, value); }

// ---- Constant lists --------------------------------------------------------------------

const std::vector<std::string>& SourceConfiguration::defaultVideoExtensions() {
    static const std::vector<std::string> list{"MOV", "MP4", "MXF", "MTS", "M2TS", "WAV",
                                               "MP3", "BRAW", "R3D", "CRM", "ARI"};
    return list;
}

const std::vector<std::string>& SourceConfiguration::defaultPhotoExtensions() {
    static const std::vector<std::string> list{"CR2", "CR3", "NEF", "ARW", "DNG", "RAF", "ORF", "RW2", "PEF", "SRW"};
    return list;
}

const std::vector<std::string>& SourceConfiguration::defaultExcludedPathTerms() {
    static const std::vector<std::string> list{"deliverables", "final", "highlight", "cinematic film", "export"};
    return list;
}

const std::vector<std::string>& SourceConfiguration::knownPhotoExtensions() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out = defaultPhotoExtensions();
        for (const char* extra : {"JPG", "JPEG", "HEIC", "TIF", "TIFF"}) out.emplace_back(extra);
        return out;
    }();
    return list;
}

std::string_view rawValue(SourceConfiguration::MediaProfile profile) {
    switch (profile) {
        case SourceConfiguration::MediaProfile::videoRaw: return "video_raw";
        case SourceConfiguration::MediaProfile::photoRaw: return "photo_raw";
        case SourceConfiguration::MediaProfile::photoVideo: return "photo_video";
    }
    return "video_raw";
}

std::optional<SourceConfiguration::MediaProfile> mediaProfileFromRaw(std::string_view raw) {
    using P = SourceConfiguration::MediaProfile;
    // Goes through rawValue so that the texts are spelled in one place; the match is exact, case
    // included. A new profile has to be added to this list as well as to the switch, or its stored
    // text is refused on loading.
    for (P p : {P::videoRaw, P::photoRaw, P::photoVideo})
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

// ---- Path rules ------------------------------------------------------------------------

std::string normalizeDropboxPath(std::string_view path) {
    // "Photos//2024/" becomes "/Photos//2024/", then "/Photos/2024/" with the repeated slash
    // dropped, then "/photos/2024". The root is the empty text, whether it came as "", "/" or
    // "///", so adding "/" to a key gives a proper prefix for what lies below it.
    std::string p;
    if (!path.empty() && path.front() != '/') p = "/";
    p += path;
    std::string collapsed;
    collapsed.reserve(p.size());
    for (char c : p) {
        if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
        collapsed += c;
    }
    if (collapsed.empty() || collapsed == "/") return {};
    std::size_t begin = 0;
    std::size_t end = collapsed.size();
    while (begin < end && collapsed[begin] == '/') ++begin;
    while (end > begin && collapsed[end - 1] == '/') --end;
    if (begin == end) return {};
    return "/" + unicode::lowercased(std::string_view(collapsed).substr(begin, end - begin));
}

std::vector<std::string> lowercasedPathComponents(std::string_view path) {
    std::vector<std::string> out = text::splitNonEmpty(path, '/');
    for (auto& piece : out) piece = unicode::lowercased(piece);
    return out;
}

// A legacy id is itself built from a path by legacyFolderReference, so such a reference is
// identified by its path key; others keep their identity through a change of path.
std::string folderIdentityKey(const SourceFolderReference& reference) {
    if (text::startsWith(reference.id, kLegacyFolderIDPrefix)) return normalizeDropboxPath(reference.pathLower);
    return reference.id;
}

// The first of equal references wins and the order is kept. A legacy reference and one with
// another kind of id have different keys even for the same path, so both stay here;
// setFolderSelected and refreshFolderReference match on the path too and so replace the legacy
// one.
std::vector<SourceFolderReference> deduplicateFolderReferences(const std::vector<SourceFolderReference>& references) {
    std::vector<SourceFolderReference> out;
    std::vector<std::string> seen;
    for (const auto& reference : references) {
        const std::string key = unicode::nfc(folderIdentityKey(reference));
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        out.push_back(reference);
    }
    return out;
}

// For "/Video/Raw Shoot" the id is the prefix plus "/video/raw shoot", the name is "Raw Shoot" and
// the display path stays as given. The same path gives the same id each time; the root gets an
// empty name.
SourceFolderReference legacyFolderReference(std::string_view path) {
    const std::vector<std::string> pieces = text::splitNonEmpty(path, '/');
    const std::string key = normalizeDropboxPath(path);
    return SourceFolderReference{std::string(kLegacyFolderIDPrefix) + key, pieces.empty() ? std::string() : pieces.back(),
                                 std::string(path), key};
}

bool pathsIncludeRawVideos(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        // The last component decides: "/Jobs/raw videos" counts, "/RAW videos/2024" does not.
        const std::vector<std::string> pieces = text::splitNonEmpty(path, '/');
        if (!pieces.empty() && text::equalsIgnoringCase(pieces.back(), "RAW videos")) return true;
    }
    return false;
}

// Puts ancestors before their descendants, since a descendant has more components; text order
// without regard to case settles equal depth. collapseNestedFolders follows the same order with
// stored sort keys, so a change here has to be made there too.
bool folderDepthOrder(const DropboxSourceFolder& a, const DropboxSourceFolder& b) {
    const std::size_t depthA = lowercasedPathComponents(a.pathLower).size();
    const std::size_t depthB = lowercasedPathComponents(b.pathLower).size();
    if (depthA != depthB) return depthA < depthB;
    return text::compareIgnoringCaseFixed(a.pathLower, b.pathLower) < 0;
}

namespace {

// The path as compared for nesting: "/" + its lower-cased components, NFC ("" for the root).
std::string nestingKey(std::string_view path) {
    const std::vector<std::string> pieces = lowercasedPathComponents(path);
    return pieces.empty() ? std::string() : unicode::nfc("/" + text::join(pieces, "/"));
}

}  // namespace

bool isSameOrDescendantPath(std::string_view ancestor, std::string_view path) {
    // For a root ancestor, a + "/" is just "/", with which every key but the root's own begins, so
    // the root contains everything. "/a/b" does not contain "/a/bc".
    const std::string a = nestingKey(ancestor);
    const std::string b = nestingKey(path);
    return a == b || text::startsWith(b, a + "/");
}

// Each folder's key and depth worked out once; a folder is inside a kept one when its key or
// one of its ancestors' keys (cut at a "/") is kept, so the list is read once, not once per
// kept folder (NFC never joins across a "/", so a cut key is the ancestor's own).
//
// A check in the tree asks for the outermost folders of nearly the same list several times
// (the model, the summary, the editor): each thread keeps what it worked out per path (the
// key, the depth, the sort key of folderDepthOrder's collation; they depend on the path
// alone, so they never go out of date), for the paths of its recent calls.
std::vector<DropboxSourceFolder> collapseNestedFolders(const std::vector<DropboxSourceFolder>& folders) {
    struct PathFacts {
        std::string key;
        std::size_t depth = 0;
        std::string order;  // compareIgnoringCaseFixed's sort key of the path
        std::uint64_t lastCall = 0;
    };
    struct Memo {
        std::unordered_map<std::string, PathFacts> paths;  // by pathLower
        std::uint64_t calls = 0;
    };
    thread_local Memo memo;
    // Stamps the paths this call uses; when the memo is trimmed at the end, entries with another
    // stamp go. Trimming starts above twice the folder count plus 64, so a call with 100 folders
    // leaves up to 264 paths in place.
    const std::uint64_t call = ++memo.calls;

    struct Entry {
        std::size_t index;
        const PathFacts* facts;
    };
    std::vector<Entry> entries;
    entries.reserve(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string& path = folders[i].pathLower;
        auto found = memo.paths.find(path);
        if (found == memo.paths.end()) {
            PathFacts facts;
            facts.key = nestingKey(path);
            facts.depth = std::size_t(std::count(facts.key.begin(), facts.key.end(), '/'));
            facts.order = unicode::collationKey(path, unicode::kFixedCollationLocale, unicode::CollationStrength::secondary);
            found = memo.paths.emplace(path, std::move(facts)).first;
        }
        found->second.lastCall = call;
        // The pointer stays good while later paths are added, because unordered_map does not move
        // its elements when it grows. Trimming does destroy elements, so it must come after the
        // last use of entries and of kept, whose views point into the same keys.
        entries.push_back({i, &found->second});
    }
    // Ancestors have to come before their descendants, because the loop below asks whether an
    // ancestor is already kept. The sort is stable, so of two folders with the same path the first
    // one given survives.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.facts->depth != b.facts->depth) return a.facts->depth < b.facts->depth;
        return a.facts->order < b.facts->order;
    });
    std::unordered_set<std::string_view> kept;
    std::vector<DropboxSourceFolder> out;
    for (const Entry& entry : entries) {
        const std::string_view key = entry.facts->key;
        // The empty key is the root: once it is kept, everything else is inside it.
        bool inside = kept.contains(std::string_view()) || kept.contains(key);
        // The search starts at 1 to pass the leading slash. For "/a/b/c" it cuts at 2 and 4 and
        // looks up "/a" and "/a/b"; the full key was looked up above.
        for (std::size_t cut = key.find('/', 1); !inside && cut != std::string_view::npos; cut = key.find('/', cut + 1))
            inside = kept.contains(key.substr(0, cut));
        if (inside) continue;
        kept.insert(key);
        out.push_back(folders[entry.index]);
    }
    // Only the recent paths are kept: those of this call, and of the calls before while they
    // are no more than as many again.
    if (memo.paths.size() > 2 * folders.size() + 64)
        std::erase_if(memo.paths, [call](const auto& entry) { return entry.second.lastCall != call; });
    return out;
}

// ---- Editing -----------------------------------------------------------------------------

void SourceConfiguration::normalizeFolders() {
    // Makes selectedFolderPaths a sorted list of the display paths of selectedFolders, dropping
    // whatever it held. With no selected folders it becomes empty, so paths without references
    // must be turned into references before this is called. selectedFolders itself keeps its
    // order.
    selectedFolders = deduplicateFolderReferences(selectedFolders);
    excludedFolders = deduplicateFolderReferences(excludedFolders);
    std::vector<std::string> paths;
    paths.reserve(selectedFolders.size());
    for (const auto& folder : selectedFolders) paths.push_back(folder.pathDisplay);
    std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return text::compareIgnoringCaseFixed(a, b) < 0;
    });
    selectedFolderPaths = std::move(paths);
}

void SourceConfiguration::setFolderSelected(const DropboxSourceFolder& folder, bool selected) {
    const std::string key = normalizeDropboxPath(folder.pathLower);
    const std::string keyNfc = unicode::nfc(key);
    // Matching by id or by path finds a folder that was moved (same id, other path) as well as a
    // legacy reference (same path, other id), so adding the new reference leaves no second entry
    // for it.
    std::erase_if(selectedFolders, [&](const SourceFolderReference& r) {
        return sameText(r.id, folder.id) || sameText(normalizeDropboxPath(r.pathLower), key);
    });
    if (selected) {
        selectedFolders.push_back(referenceFrom(folder));
    } else if (key.empty()) {
        excludedFolders.clear();
    } else {
        // Exclusions inside the deselected folder go with it: for "/a/b" those of "/a/b" and
        // "/a/b/c" are dropped and that of "/a/bc" stays. Selecting a folder leaves the exclusions
        // alone.
        std::erase_if(excludedFolders, [&](const SourceFolderReference& r) {
            return keyIsAtOrBelow(unicode::nfc(normalizeDropboxPath(r.pathLower)), keyNfc);
        });
    }
    normalizeFolders();
}

// Changes the exclusion of this one folder. Including it again does not lift the exclusion of a
// parent, so its state can still be excludedByParent afterwards. selectedFolderPaths does not
// depend on this list, hence no normalizeFolders.
void SourceConfiguration::setFolderIncluded(const DropboxSourceFolder& folder, bool included) {
    const std::string key = normalizeDropboxPath(folder.pathLower);
    std::erase_if(excludedFolders, [&](const SourceFolderReference& r) {
        return sameText(r.id, folder.id) || sameText(normalizeDropboxPath(r.pathLower), key);
    });
    if (!included) excludedFolders.push_back(referenceFrom(folder));
    excludedFolders = deduplicateFolderReferences(excludedFolders);
}

// Brings stored references up to date with the folder's current name and paths. A selected
// reference is found by id or by path, which also replaces a legacy one; an excluded reference is
// found by id alone.
void SourceConfiguration::refreshFolderReference(const DropboxSourceFolder& fresh) {
    const SourceFolderReference stored = referenceFrom(fresh);
    const std::string& key = stored.pathLower;
    bool replaced = false;
    for (auto& reference : selectedFolders) {
        if (sameText(reference.id, fresh.id) || sameText(normalizeDropboxPath(reference.pathLower), key)) {
            reference = stored;
            replaced = true;
        }
    }
    for (auto& reference : excludedFolders) {
        if (sameText(reference.id, fresh.id)) reference = stored;
    }
    if (replaced) normalizeFolders();
}

void SourceConfiguration::migrateLegacySelectedPaths() {
    // The references have to exist before normalizeFolders, which would otherwise replace the
    // paths with an empty list. When there are references already, the paths are rebuilt from
    // them.
    if (selectedFolders.empty()) {
        for (const auto& path : selectedFolderPaths) selectedFolders.push_back(legacyFolderReference(path));
    }
    normalizeFolders();
}

// ---- Queries -----------------------------------------------------------------------------

std::vector<std::string> SourceConfiguration::selectedSourcePaths() const {
    if (selectedFolders.empty()) return selectedFolderPaths;
    std::vector<std::string> out;
    out.reserve(selectedFolders.size());
    for (const auto& folder : selectedFolders) out.push_back(folder.pathDisplay);
    return out;
}

std::optional<SourceFolderReference> SourceConfiguration::selectedFolder(const DropboxSourceFolder& folder) const {
    const std::string key = normalizeDropboxPath(folder.pathLower);
    for (const auto& reference : selectedFolders) {
        if (sameText(reference.id, folder.id) || sameText(normalizeDropboxPath(reference.pathLower), key))
            return reference;
    }
    return std::nullopt;
}

std::optional<SourceFolderReference> SourceConfiguration::nearestSelectedFolder(std::string_view path) const {
    return nearestFolder(selectedFolders, path);
}

std::optional<SourceFolderReference> SourceConfiguration::nearestExcludedFolder(std::string_view path) const {
    return nearestFolder(excludedFolders, path);
}

// Works out the keys of all stored references on each call. To ask about many folders, build one
// SourceFolderStates and query it repeatedly.
SourceFolderSelectionState SourceConfiguration::folderSelectionState(const DropboxSourceFolder& folder) const {
    return SourceFolderStates(*this).state(folder);
}

// Paths compare as NFC path keys: two keys are canonically equal exactly when their NFC forms
// are the same bytes.
SourceFolderStates::SourceFolderStates(const SourceConfiguration& configuration) {
    // Path keys and lengths are worked out once here and not per query, so an edited configuration
    // needs a new object.
    const auto keyed = [](const std::vector<SourceFolderReference>& references) {
        std::vector<Reference> out;
        for (const auto& reference : references) {
            KeyedPath path = keyedPath(reference.pathLower);
            out.push_back({reference.id, std::move(path.key), path.length});
        }
        return out;
    };
    selected_ = keyed(configuration.selectedFolders);
    excluded_ = keyed(configuration.excludedFolders);
}

const SourceFolderStates::Reference* SourceFolderStates::nearest(const std::vector<Reference>& references,
                                                                 const std::string& key) {
    return deepestAtOrAbove(references, key);
}

// With "/a" selected and "/a/b" excluded, "/a" is selected, "/a/x" includedByParent, "/a/b"
// excluded, "/a/b/c" excludedByParent and "/z" notSelected. The folder's own selection is tested
// first and so wins over exclusions; an exclusion has no effect without a selected folder at or
// above the one asked about.
SourceFolderSelectionState SourceFolderStates::state(const DropboxSourceFolder& folder) const {
    const std::string key = unicode::nfc(normalizeDropboxPath(folder.pathLower));
    for (const auto& reference : selected_)
        if (sameText(reference.id, folder.id) || reference.key == key) return SourceFolderSelectionState::selected;
    if (!nearest(selected_, key)) return SourceFolderSelectionState::notSelected;
    const Reference* excluded = nearest(excluded_, key);
    if (!excluded) return SourceFolderSelectionState::includedByParent;
    if (sameText(excluded->id, folder.id) || excluded->key == key) return SourceFolderSelectionState::excluded;
    return SourceFolderSelectionState::excludedByParent;
}

// ---- Fingerprint -------------------------------------------------------------------------

SourceConfiguration::Canonical SourceConfiguration::canonical() const {
    const auto folderKeys = [](const std::vector<SourceFolderReference>& folders) {
        std::vector<std::string> keys;
        keys.reserve(folders.size());
        for (const auto& folder : folders)
            keys.push_back(folder.id.empty() ? normalizeDropboxPath(folder.pathLower) : folder.id);
        sortCanonically(keys);
        return keys;
    };
    const auto mapped = [](const std::vector<std::string>& list, std::string (*transform)(std::string_view)) {
        std::vector<std::string> out;
        out.reserve(list.size());
        for (const auto& value : list) out.push_back(transform(value));
        sortCanonically(out);
        return out;
    };

    // Sorting the lists makes the order in which folders, terms or extensions were added
    // irrelevant, and the case changes make "mov" and "MOV" alike. Repeats are not removed and do
    // count. Both ids and paths go in, so a folder that keeps its id but moves still changes the
    // result.
    Canonical c;
    c.selected = folderKeys(selectedFolders);
    c.paths = mapped(selectedSourcePaths(), &normalizeDropboxPath);
    c.excluded = folderKeys(excludedFolders);
    c.terms = mapped(excludedPathTerms, &unicode::lowercased);
    c.profile = std::string(rawValue(mediaProfile));
    c.video = mapped(videoExtensions, &unicode::uppercased);
    c.photo = mapped(photoExtensions, &unicode::uppercased);
    c.fileRequests = includeFileRequests;
    c.rawVideos = includeRawVideos;
    return c;
}

// These key names are part of the fingerprint text, so renaming, adding or removing one changes
// the fingerprints. The order of the assignments does not matter, because the text is written with
// sorted keys.
void to_json(json& j, const SourceConfiguration::Canonical& value) {
    j = json::object();
    j["selected"] = value.selected;
    j["paths"] = value.paths;
    j["excluded"] = value.excluded;
    j["terms"] = value.terms;
    j["profile"] = value.profile;
    j["video"] = value.video;
    j["photo"] = value.photo;
    j["fileRequests"] = value.fileRequests;
    j["rawVideos"] = value.rawVideos;
}

// The fingerprint is the whole canonical text in Base64 and not a digest: it grows with the lists,
// and two configurations that can be written match exactly when their canonical texts do.
std::string SourceConfiguration::inventoryFingerprint() const {
    static constexpr std::string_view prefix = "scan-v1:";
    try {
        const std::string canonicalText = jsonutil::sortedCompact(json(canonical()));
        return std::string(prefix) + base64Encode(canonicalText);
    } catch (const std::exception&) {
        // Text that is not UTF-8 cannot be written as JSON.
        return std::string(prefix);
    }
}

// ---- Stored form -------------------------------------------------------------------------

void to_json(json& j, const SourceConfiguration& value) {
    // Legacy references for a configuration with paths alone are made in this copy, since value is
    // not changed. Both stored lists come from it and so agree entry by entry.
    std::vector<SourceFolderReference> written = value.selectedFolders;
    if (written.empty()) {
        for (const auto& path : value.selectedFolderPaths) written.push_back(legacyFolderReference(path));
    }
    std::vector<std::string> writtenPaths;
    writtenPaths.reserve(written.size());
    for (const auto& folder : written) writtenPaths.push_back(folder.pathDisplay);

    j = json::object();
    putStringList(j, "selectedFolderPaths", writtenPaths);
    j["selectedFolders"] = written;
    j["excludedFolders"] = value.excludedFolders;
    j["includeFileRequests"] = value.includeFileRequests;
    // Worked out from the paths, as from_json does on reading; the member includeRawVideos does
    // not reach the stored form.
    j["includeRawVideos"] = pathsIncludeRawVideos(writtenPaths);
    j["mediaProfile"] = std::string(rawValue(value.mediaProfile));
    putStringList(j, "videoExtensions", value.videoExtensions);
    putStringList(j, "photoExtensions", value.photoExtensions);
    putStringList(j, "allowedExtensions", value.videoExtensions);
    putStringList(j, "excludedPathTerms", value.excludedPathTerms);
}

void from_json(const json& j, SourceConfiguration& value) {
    if (!j.is_object()) throw JsonError("source configuration: expected an object");
    // All reading goes into a local object that is assigned last, so a throw leaves value as it
    // was.
    SourceConfiguration out;

    out.selectedFolderPaths = optionalStringList(j, "selectedFolderPaths").value_or(std::vector<std::string>{});
    const std::optional<bool> includeEvents = jsonutil::optionalBool(j, "includeEvents");
    const std::optional<std::string> eventsPath = jsonutil::optionalString(j, "eventsPath");
    // The events folder counts when it is switched on, has a path and no folder paths are stored:
    // {"includeEvents":true,"eventsPath":"/Events"} ends as one legacy reference with the path key
    // "/events". Stored selectedFolders still take precedence, since normalizeFolders rebuilds the
    // paths from them.
    if (out.selectedFolderPaths.empty() && includeEvents.value_or(false) && eventsPath && !eventsPath->empty())
        out.selectedFolderPaths = {*eventsPath};

    out.selectedFolders = optionalReferenceList(j, "selectedFolders").value_or(std::vector<SourceFolderReference>{});
    if (out.selectedFolders.empty()) {
        for (const auto& path : out.selectedFolderPaths) out.selectedFolders.push_back(legacyFolderReference(path));
    }
    out.excludedFolders = optionalReferenceList(j, "excludedFolders").value_or(std::vector<SourceFolderReference>{});
    out.normalizeFolders();

    out.includeFileRequests = jsonutil::optionalBool(j, "includeFileRequests").value_or(false);
    out.includeRawVideos = pathsIncludeRawVideos(out.selectedSourcePaths());

    // A missing profile leaves the member's default, while an unknown text fails the whole read.
    if (const auto profile = jsonutil::optionalString(j, "mediaProfile")) {
        const auto parsed = mediaProfileFromRaw(*profile);
        if (!parsed) throw JsonError("\"mediaProfile\": unknown value \"" + *profile + "\"");
        out.mediaProfile = *parsed;
    }

    if (auto video = optionalStringList(j, "videoExtensions")) {
        out.videoExtensions = std::move(*video);
    } else {
        // A list under "videoExtensions" is taken as stored, even when empty or without MP3. The
        // fallback list gets MP3 added when it lacks it in any letter case: {"mov"} becomes
        // {"mov", "MP3"}. The default list already has it and stays as it is.
        out.videoExtensions = optionalStringList(j, "allowedExtensions").value_or(SourceConfiguration::defaultVideoExtensions());
        const bool hasMp3 = std::any_of(out.videoExtensions.begin(), out.videoExtensions.end(),
                                        [](const std::string& e) { return text::equalsIgnoringCase(e, "MP3"); });
        if (!hasMp3) out.videoExtensions.emplace_back("MP3");
    }
    out.photoExtensions = optionalStringList(j, "photoExtensions").value_or(SourceConfiguration::defaultPhotoExtensions());
    out.excludedPathTerms =
        optionalStringList(j, "excludedPathTerms").value_or(SourceConfiguration::defaultExcludedPathTerms());
    value = std::move(out);
}

}  // namespace vandrel

// ---- Hashing -------------------------------------------------------------------------------

namespace {
// All four texts feed the hash in a fixed order, so folders that compare equal must agree in all
// four for hash containers to find them.
template <class Folder>
std::size_t hashFolder(const Folder& f) {
    std::size_t seed = 0;
    vandrel::text::hashCombine(seed, f.id);
    vandrel::text::hashCombine(seed, f.name);
    vandrel::text::hashCombine(seed, f.pathDisplay);
    vandrel::text::hashCombine(seed, f.pathLower);
    return seed;
}
}  // namespace

std::size_t std::hash<vandrel::DropboxSourceFolder>::operator()(const vandrel::DropboxSourceFolder& f) const noexcept {
    return hashFolder(f);
}

std::size_t std::hash<vandrel::SourceFolderReference>::operator()(
    const vandrel::SourceFolderReference& f) const noexcept {
    return hashFolder(f);
}
