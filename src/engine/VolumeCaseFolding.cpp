#include "engine/VolumeCaseFolding.h"

#include "platform/CaseFolding.h"

namespace vandrel {

void learnVolumeCaseFolding(SQLiteStore& store, const std::string& volumeUUID,
                            const std::filesystem::path& folder) noexcept {
    try {
        if (volumeUUID.empty() || store.volumeFoldsCase(volumeUUID)) return;
        if (const std::optional<bool> folds = platform::probeCaseFolding(folder))
            store.recordVolumeFoldsCase(volumeUUID, *folds);
    } catch (...) {
        // Unlearned, the store goes by the volume's file system type.
    }
}

}  // namespace vandrel
