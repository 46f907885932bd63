// Classification of listed cloud files: project folder, project key, inclusion and the
// reason of an exclusion. A page is classified with rules prepared once from the
// configuration (upper-cased lists, lower-cased terms), so a file costs a few lookups.
#include "reconcile/CloudFileClassification.h"

#include <algorithm>
#include <array>

#include "support/Unicode.h"

namespace vandrel {

namespace {

// classify and serviceFileExclusionReason compare against upper-cased names, so an entry with a
// lower-case letter here would never match.
constexpr std::array<std::string_view, 8> kServiceFileNames{
    ".DS_STORE", "THUMBS.DB", "DESKTOP.INI", ".LOCALIZED", "ICON\r", ".SPOTLIGHT-V100", ".TRASHES", ".FSEVENTSD"};
// Written without the dot, as nameExtension returns them. In classify they are consulted only
// after the known video and photo extensions, so an extension on one of those lists never gets a
// service-file reason there.
constexpr std::array<std::string_view, 18> kServiceFileExtensions{
    "XML", "THM", "CPI", "MODD", "MOFF", "SEC", "IDX", "PPN", "BIM",
    "BNP", "GLOB", "TMP", "TEMP", "PART", "PARTIAL", "CRDOWNLOAD", "DOWNLOAD", "LOCK"};

// The text after the last "." of a file name; a name whose only dot leads it (".profile")
// has none.
std::string_view nameExtension(std::string_view name) {
    // "clip.tar.gz" gives "gz". A name ending in a dot gives an empty text, the same as a name
    // without an extension.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// Compares bytes, so both sides must already be in the same normal form and letter case;
// upperCasedList and classify see to that for the configured lists.
bool listHas(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<std::string> upperCasedList(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& item : list) out.push_back(unicode::uppercased(unicode::nfc(item)));
    return out;
}

// The configuration's rules, prepared once per page.
class ProfileRules {
public:
    // Only a reference to the configuration is kept, so it must outlive this object. Both users
    // below build the rules and drop them within one call.
    explicit ProfileRules(const SourceConfiguration& configuration)
        : configuration_(configuration),
          video_(upperCasedList(configuration.videoExtensions)),
          photo_(upperCasedList(configuration.photoExtensions)) {
        for (const auto& term : configuration.excludedPathTerms) {
            // A term gets the same normal form and lower-casing as the path in classify, which
            // lets a plain byte search compare them. An empty term is dropped because it would be
            // found in every path and exclude every file.
            std::string key = unicode::lowercased(unicode::nfc(term));
            if (!key.empty()) terms_.emplace_back(std::move(key), term);
        }
    }

    std::pair<bool, std::optional<std::string>> classify(std::string_view path, std::string_view fileName) const {
        if (!configuration_.excludedFolders.empty() && configuration_.nearestExcludedFolder(path))
            return {false, std::string(kExcludedManuallyReason)};
        if (!terms_.empty()) {
            // The whole path is searched, with the source folder and the file name in it. A term
            // "Proxy" is stored as "proxy", is found in "/work/proxy/a.mov" and gives the reason
            // "Excluded by folder rule: Proxy".
            const std::string lowerPath = unicode::lowercased(unicode::nfc(path));
            for (const auto& [key, shown] : terms_) {
                if (lowerPath.find(key) != std::string::npos)
                    return {false, std::string(kExcludedByFolderRulePrefix) + shown};
            }
        }
        const std::string ext = unicode::uppercased(unicode::nfc(nameExtension(fileName)));
        using Profile = SourceConfiguration::MediaProfile;
        // The built-in list decides whether the file counts as video at all; the configured list
        // then only decides whether it is taken. An extension that stands only in the configured
        // list does not pass this test. Photos below work the same way.
        if (listHas(SourceConfiguration::defaultVideoExtensions(), ext)) {
            if (configuration_.mediaProfile == Profile::photoRaw) return {false, std::string(kVideoDisabledReason)};
            if (listHas(video_, ext)) return {true, std::nullopt};
            return {false, std::string(kExcludedVideoExtensionPrefix) + ext};
        }
        if (listHas(SourceConfiguration::knownPhotoExtensions(), ext)) {
            if (configuration_.mediaProfile == Profile::videoRaw) return {false, std::string(kPhotoDisabledReason)};
            if (listHas(photo_, ext)) return {true, std::nullopt};
            return {false, std::string(kExcludedPhotoExtensionPrefix) + ext};
        }
        // The reason is moved out of the optional, so this must stay the last use of it; without a
        // reason the unknown extension is reported.
        if (auto reason = serviceFileExclusionReason(fileName)) return {false, std::move(reason)};
        return {false, std::string(kUnknownExtensionPrefix) + (ext.empty() ? std::string("(none)") : ext)};
    }

private:
    const SourceConfiguration& configuration_;
    std::vector<std::string> video_;
    std::vector<std::string> photo_;
    std::vector<std::pair<std::string, std::string>> terms_;  // (lower-cased, as configured)
};

// `path` without as many leading characters as `root` has. When the path begins with the
// root's bytes and a "/" (or ends there), that is the root's byte length: a "/" never joins
// the character before it.
std::string_view cutRoot(std::string_view path, std::string_view root, std::size_t rootCharacters,
                         std::string& storage) {
    // The check for "/" keeps root "/a" from matching "/ab/c". With root "/a", the path "/a/b"
    // leaves "/b".
    if (path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/'))
        return path.substr(root.size());
    // Reached when the bytes differ, for example in letter case: root "/work" has 5 characters, so
    // "/Work/x" also leaves "/x". The result then points into `storage` and holds only until the
    // next call with the same storage.
    const std::vector<std::string> clusters = unicode::graphemeClusters(path);
    storage.clear();
    for (std::size_t i = rootCharacters; i < clusters.size(); ++i) storage += clusters[i];
    return storage;
}

// A text of slashes alone becomes empty, which the caller takes as having no project.
std::string_view trimmedSlashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

}  // namespace

std::vector<DiscoveredCloudFile> discoveredCloudFiles(const std::vector<DropboxEntry>& entries,
                                                      const std::string& sourceLabel, const std::string& sourceKey,
                                                      const std::string& sourceRoot,
                                                      const SourceConfiguration& configuration) {
    std::vector<DiscoveredCloudFile> files;
    files.reserve(std::min<std::size_t>(entries.size(), 1000));
    const ProfileRules rules(configuration);
    const std::size_t rootCharacters = unicode::graphemeCount(sourceRoot);
    // Declared outside the loop because `relative` and `project` may point into it; both are
    // copied into the record before the next entry overwrites it.
    std::string storage;
    for (const DropboxEntry& entry : entries) {
        if (entry.tag != kDropboxTagFile) continue;
        const std::string& path = entry.pathDisplay ? *entry.pathDisplay : entry.pathLower ? *entry.pathLower : entry.name;
        const std::string_view relative = trimmedSlashes(cutRoot(path, sourceRoot, rootCharacters, storage));
        // Without a "/" the search gives npos and the whole text is taken, so a file "a.mov" lying
        // directly in the source folder gets the project "a.mov".
        std::string_view project = relative.substr(0, relative.find('/'));
        // Empty parts are dropped: "a//b" has the parts a and b, and the first is the project.
        if (project.empty()) continue;
        // The full path goes in, not the relative one, so folder rules can also match at or above
        // the source folder.
        auto [included, reason] = rules.classify(path, entry.name);
        DiscoveredCloudFile file;
        file.projectID = std::string(project);
        // The project ID keeps its letter case while this key does not: "Anna" and "ANNA" under
        // one source share the key ending in "|project|anna".
        file.sourceID = sourceKey + "|project|" + unicode::lowercased(project);
        file.sourceLabel = sourceLabel;
        file.sourceRoot = sourceRoot;
        file.relativePath = std::string(relative);
        file.entry = entry;
        file.included = included;
        file.exclusionReason = std::move(reason);
        files.push_back(std::move(file));
    }
    return files;
}

std::pair<bool, std::optional<std::string>> mediaProfileExclusionReason(std::string_view path,
                                                                        std::string_view fileName,
                                                                        const SourceConfiguration& configuration) {
    // Prepares all rules for a single file; for many files discoveredCloudFiles does that work
    // once.
    return ProfileRules(configuration).classify(path, fileName);
}

std::optional<std::string> serviceFileExclusionReason(std::string_view fileName) {
    const std::string upper = unicode::uppercased(unicode::nfc(fileName));
    const std::string_view name = upper;
    // `name` points into `upper`, which must stay alive until the return. In classify a known
    // media extension is decided earlier, so a "._" name with a known video extension gets this
    // reason only when the function is called directly.
    if (std::find(kServiceFileNames.begin(), kServiceFileNames.end(), name) != kServiceFileNames.end() ||
        name.substr(0, 2) == "._" || name.substr(0, 2) == "~$")
        return std::string(kServiceFileSystemReason);
    const std::string_view ext = nameExtension(name);
    if (!ext.empty() && std::find(kServiceFileExtensions.begin(), kServiceFileExtensions.end(), ext) !=
                            kServiceFileExtensions.end())
        return std::string(kServiceFilePrefix) + std::string(ext);
    return std::nullopt;
}

}  // namespace vandrel
