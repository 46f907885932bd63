#pragma once
// Whether an archive volume's file system folds the case of names, learned once on the
// mounted volume and kept with the volume's facts, so that the store compares its paths as
// the disk does (exactly on a disk that tells case apart).
#include <filesystem>
#include <string>

#include "store/SQLiteStore.h"

namespace vandrel {

// Unless the store knows it already for `volumeUUID`: a probe file in `folder` (a folder on
// that mounted volume) decides, and the store keeps the answer. Where no probe can be
// written nothing is kept and the store goes by the file system type. Never throws.
void learnVolumeCaseFolding(SQLiteStore& store, const std::string& volumeUUID,
                            const std::filesystem::path& folder) noexcept;

}  // namespace vandrel
