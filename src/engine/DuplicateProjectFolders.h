#pragma once
// Project folders of the same name on the archive disks, derived from the present files of
// the archive index.
#include <vector>

#include "model/ArchiveVolume.h"
#include "store/ArchiveIndexRecords.h"

namespace vandrel {

// A file's project folder comes from its path below the scanned folder: a leading track
// folder name ("RAW VIDEO", left by a scan of a whole volume) is dropped; a first folder
// that is a year folder (2000...2099) or "Без даты" holds the project folder, otherwise the
// first folder is the project folder. Files directly in the scanned folder or directly in a
// year folder, and files whose relative path is not the end of their absolute path, belong
// to no project folder. A project folder is one volume's: files of two disks that were
// mounted at the same folder are two copies even under one path. Folders group by their
// name lower-cased in NFC; every group of two or more comes back with its copies in path
// order (byte order, then volume UUID) and their figures (files, bytes, hashed files, files
// whose non-empty hash another copy holds, and per other path how many of this copy's files
// the other copies under it hold), groups by their total bytes, largest first.
std::vector<DuplicateFolderGroup> duplicateProjectFolders(const std::vector<LocalArchiveFileRow>& files);

}  // namespace vandrel
