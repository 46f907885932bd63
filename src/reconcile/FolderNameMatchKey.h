#pragma once
// How well the path of a disk file fits the project a cloud file belongs to, and the order
// in which the possible copies of a cloud file are tried by that fit.
//
// The score is a date bonus (1000 when the project name starts with a four-character word
// and holds a date "yyyy-mm-dd" or "yyyy.mm.dd" that the path holds too, "." and "-" alike)
// plus 25 for every word of the project name (a run of letters and digits longer than two
// characters, duplicates counted again) that occurs anywhere in the path. Case and
// diacritical marks do not count; stop words earn nothing.
#include <string>
#include <string_view>
#include <vector>

#include "model/LocalArchiveRecords.h"
#include "store/QueueSummaryRecords.h"

namespace vandrel {

inline constexpr int kFolderNameDateBonus = 1000;
inline constexpr int kFolderNameWordPoints = 25;
// Up to two personal first names that earn nothing either, separated by commas (the
// company's photographers' names, which stand in many folder names). Unset: none.
inline constexpr const char* kPersonalStopNamesVariable = "VANDREL_MATCH_STOP_NAMES";

// "wedding", "video", "photo" and the first two names of `personalNames` (comma-separated,
// folded like the words, empty entries dropped).
std::vector<std::string> folderNameStopWords(std::string_view personalNames);
// The stop words of this process: the names from kPersonalStopNamesVariable, read once.
const std::vector<std::string>& folderNameStopWords();

// Never fails; the score is never negative.
int folderNameMatchKey(std::string_view path, std::string_view projectName);
int folderNameMatchKey(std::string_view path, std::string_view projectName, const std::vector<std::string>& stopWords);

// Stable: the higher score first; equal scores by path under the fixed Russian
// case-insensitive collation (the choice among identical copies is stored, so it is the
// same on every machine); paths equal under it keep their order. Only absolutePath and projectName count.
void orderMatchCandidates(std::vector<LocalArchiveHashCandidate>& candidates, const LocalFileCandidate& file);

}  // namespace vandrel
