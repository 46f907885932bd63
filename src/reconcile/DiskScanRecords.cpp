/*
 * Writes the progress and the summary of a quick check as JSON objects under fixed key texts; each
 * function first replaces `j`, so nothing it held before remains.
 */
#include "reconcile/DiskScanRecords.h"

namespace vandrel {

void to_json(json& j, const LocalArchiveQuickCheckProgress& value) {
    j = json::object();
    j["examinedFiles"] = value.examinedFiles;
    j["totalFiles"] = value.totalFiles;
    j["matchedFiles"] = value.matchedFiles;
    j["currentPath"] = value.currentPath;
}

void to_json(json& j, const LocalArchiveQuickCheckSummary& value) {
    j = json::object();
    j["examinedFiles"] = value.examinedFiles;
    j["matchedFiles"] = value.matchedFiles;
    j["remainingFiles"] = value.remainingFiles;
}

}  // namespace vandrel
