#pragma once
// Two file-system helpers of the start of a transfer: finding a partial file that still
// holds a file's durable bytes but no longer sits where the transfer expects it (after a
// folder of the destination got a new name), and turning a path into one that names no
// existing item, so that a file set aside can never overwrite anything.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// Looks below `searchFolder` for the one regular file that has the expected partial
// file's name and exactly `durableLength` bytes, other than the expected file itself.
// Nothing is searched when `durableLength` <= 0, when it is >= `expectedSize`, or when
// the folder is "/". Hidden entries (names beginning with ".") are skipped and not
// descended into, symbolic links are neither followed nor accepted, unreadable folders
// are passed over. Entries of a folder are visited in name order, folders depth first.
// A second candidate stops the search with TransferEngineError::ambiguousPartialRecovery
// carrying the two paths in the order found.
std::optional<std::filesystem::path> findRelocatedPartial(const std::filesystem::path& expectedPartial,
                                                          const std::filesystem::path& searchFolder,
                                                          std::int64_t durableLength, std::int64_t expectedSize);

// `path` itself when nothing stands there; otherwise `path` with one more extension, a
// fresh random UUID in upper case. Does not throw.
std::filesystem::path freeName(const std::filesystem::path& path);

// The extension under which a partial file of another revision is set aside:
// "conflict-" + the revision's letters, digits, "-" and "_" (first 32 of them).
std::string quarantineExtension(std::string_view revision);

// `path` with ".<extension>" appended to its file name.
std::filesystem::path withAddedExtension(const std::filesystem::path& path, std::string_view extension);

}  // namespace vandrel
