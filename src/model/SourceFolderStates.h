#pragma once
// SourceFolderStates: the include states of folders against one configuration.
#include <cstddef>
#include <string>
#include <vector>

#include "model/SourceConfiguration.h"

namespace vandrel {

// The include states of folders against one configuration, its chosen and excluded folders'
// keys worked out once (a tree asks for many folders at a time); folderSelectionState asks
// one of these. Holds copies: the configuration may change or go afterwards.
class SourceFolderStates {
public:
    explicit SourceFolderStates(const SourceConfiguration& configuration);
    SourceFolderSelectionState state(const DropboxSourceFolder& folder) const;

private:
    struct Reference {
        std::string id;
        std::string key;  // the path key in NFC
        std::size_t length = 0;  // the key's graphemes
    };
    // The deepest reference at or above `key` (the first of equal depth), or null.
    static const Reference* nearest(const std::vector<Reference>& references, const std::string& key);
    std::vector<Reference> selected_, excluded_;
};

}  // namespace vandrel
