// Schema versions from 27 on.
// From version 20 on every object is created (or dropped) with IF EXISTS / IF NOT EXISTS.
#include "store/Schema.h"

namespace vandrel::schema {

namespace {

// Two indexes of the disk catalogue that no query needs, each written by every catalogued
// file and every content hash: local_archive_files_hash (no query looks a volume's files up
// by content hash; whether a hash lies on a disk is read through local_archive_files_hash_any)
// and local_archive_files_name_size (the exact-name count reads the NOCASE name index, which
// holds every exact match too).
constexpr const char* kVersion27 = R"sql(
DROP INDEX IF EXISTS local_archive_files_hash;
DROP INDEX IF EXISTS local_archive_files_name_size;
)sql";

}  // namespace

void appendVersions27Onward(std::vector<Migration>& out) {
    out.push_back({27, kVersion27});
}

}  // namespace vandrel::schema
