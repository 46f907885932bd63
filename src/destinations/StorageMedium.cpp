/*
 * Classifies the disk under a volume from the text the platform reports about it, and derives from
 * that how many files may be in flight. The stated medium type is tried first; the product and
 * vendor names matter only when it settles nothing. When no rule decides, the answer is unknown,
 * which gets as few lanes as a rotating disk.
 */
#include "destinations/StorageMedium.h"

#include "support/Unicode.h"

namespace vandrel {

namespace {

// The zero-width non-joiner and joiner (U+200C, U+200D) count as part of a word, so an invisible
// character beside SSD also prevents a match.
bool isWordCharacter(char32_t cp) { return unicode::isAlphanumeric(cp) || cp == U'_' || cp == U'\u200C' || cp == U'\u200D'; }

// Only a to z are folded, so a foreign letter whose capital is S, such as U+017F, does not match.
char32_t asciiUpper(char32_t cp) { return cp >= U'a' && cp <= U'z' ? cp - U'a' + U'A' : cp; }

// A case-insensitive search of a three-letter ASCII word with word boundaries on both sides.
bool containsWord(std::string_view text, std::u32string_view word) {
    // Decoding first makes each neighbour a whole character, not one byte of it.
    const std::u32string scalars = unicode::toUtf32(text);
    if (scalars.size() < word.size()) return false;
    for (std::size_t i = 0; i + word.size() <= scalars.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < word.size() && match; ++k) match = asciiUpper(scalars[i + k]) == word[k];
        if (!match) continue;
        const bool boundaryBefore = i == 0 || !isWordCharacter(scalars[i - 1]);
        const std::size_t after = i + word.size();
        const bool boundaryAfter = after == scalars.size() || !isWordCharacter(scalars[after]);
        // A hit inside a longer word does not end the search: "XSSD SSD" fails at index 1 and
        // succeeds at 5.
        if (boundaryBefore && boundaryAfter) return true;
    }
    return false;
}

const std::string* member(const platform::DeviceCharacteristics& characteristics, const char* key) {
    const auto found = characteristics.find(key);
    return found == characteristics.end() ? nullptr : &found->second;
}

}  // namespace

std::string_view rawValue(StorageMedium medium) {
    switch (medium) {
        case StorageMedium::rotational: return "rotational";
        case StorageMedium::solidState: return "solidState";
        case StorageMedium::unknown: break;
    }
    return "unknown";
}

std::optional<StorageMedium> storageMediumFromRaw(std::string_view raw) {
    // Matching through rawValue keeps both directions in step; the comparison is exact, so
    // "SolidState" gives nothing.
    for (auto medium : {StorageMedium::rotational, StorageMedium::solidState, StorageMedium::unknown})
        if (rawValue(medium) == raw) return medium;
    return std::nullopt;
}

StorageMedium storageMedium(const platform::DeviceCharacteristics& characteristics) {
    if (const std::string* type = member(characteristics, "Medium Type")) {
        const std::string lower = unicode::lowercased(*type);
        if (lower.find("solid") != std::string::npos) return StorageMedium::solidState;
        if (lower.find("rotation") != std::string::npos) return StorageMedium::rotational;
    }
    std::string name;
    for (const char* key : {"Product Name", "Vendor Name"}) {
        if (const std::string* value = member(characteristics, key)) {
            // Without the space, product "X" and vendor "SSD" would join into "XSSD" and the word
            // would be missed.
            if (!name.empty()) name += ' ';
            name += *value;
        }
    }
    if (containsWord(name, U"SSD")) return StorageMedium::solidState;
    if (containsWord(name, U"HDD")) return StorageMedium::rotational;
    return StorageMedium::unknown;
}

StorageMedium storageMediumOfVolume(platform::VolumeInfo& volumes, const DestinationIdentity& identity) {
    const auto characteristics = volumes.deviceCharacteristics(identity.expectedMountPoint, identity.volumeUUID);
    return characteristics ? storageMedium(*characteristics) : StorageMedium::unknown;
}

int laneCount(StorageMedium medium) { return medium == StorageMedium::solidState ? 4 : 2; }

}  // namespace vandrel
